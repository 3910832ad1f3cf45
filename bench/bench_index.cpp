// The archive index at scale: N reports x 5 pages of invoice-like text (drawn on the EMF
// canvas, pages compressed), then
//   - the text of every page extracted on --jobs threads, nothing stored (the floor),
//   - the same files indexed into a new SQLite file with --jobs (ratio to the floor),
//   - the unchanged archive re-checked (stat only),
//   - queries in process (median over repeats, 100 results with snippets),
//   - the index's size against the text's.
// ROUNDS=N: the extraction and the indexing N times in turn (both under the same load).
// WRITER_ONLY=1: the pages are read and prepared first (kept in memory), then written into a
// new index in batches as the indexer's writer thread does; the writer's CPU alone is shown.
// DB=postgresql://...: the index in that (empty) PostgreSQL database instead of SQLite.
// usage: bench_index [REPORTS (1000)] [JOBS (cores)] [FOLDER (a temporary one)]
#include "document/TQRPrinter.h"
#include "index/ArchiveIndexer.h"
#include "index/IndexStore.h"
#include "metafile/Canvas.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}
// CPU seconds of the whole process (all threads): on a shared, loaded machine the fair
// measure of work; wall time is printed beside it.
double cpuSeconds(std::clock_t since)
{
    return double(std::clock() - since) / CLOCKS_PER_SEC;
}
double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Each file's page texts read on `jobs` threads: each(i, texts).
void readAll(const QList<QByteArray> &files, int jobs,
             const std::function<void(int, const QStringList &)> &each)
{
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int j = 0; j < jobs; ++j)
        pool.emplace_back([&] {
            for (int i; (i = next.fetch_add(1)) < files.size();) {
                QStringList texts, errors;
                bool complete = false;
                ArchiveIndexer::readPages(files[i], &texts, &complete, &errors);
                each(i, texts);
            }
        });
    for (std::thread &th : pool)
        th.join();
}

// The writer's work alone: every file's pages prepared on `jobs` threads beforehand, then
// written in batches of 200 files, one transaction each, as ArchiveIndexer does.
void writerOnly(const QList<QByteArray> &files, int jobs, const QString &db)
{
    std::vector<IndexStore::PreparedPages> prepared(size_t(files.size()));
    std::vector<FileStamp> stamps(size_t(files.size()));
    std::atomic<qint64> textBytes{0};
    {
        auto probe = IndexStore::open(db + QStringLiteral(".probe"), false);
        readAll(files, jobs, [&](int i, const QStringList &texts) {
            prepared[size_t(i)] = probe->preparePages(texts);
            for (const auto &p : prepared[size_t(i)])
                textBytes += p.utf8.size();
            statRegularFile(files[i], &stamps[size_t(i)]);
        });
    }
    QFile::remove(db + QStringLiteral(".probe"));
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(db + QString::fromLatin1(suffix));
    const auto t = Clock::now();
    const double c = threadCpuSeconds();
    {
        auto store = IndexStore::open(db, false);
        for (int i = 0; i < files.size(); ++i) {
            if (i % 200 == 0)
                store->begin();
            store->putPrepared(files[i], IndexedFile{stamps[size_t(i)], true}, prepared[size_t(i)]);
            if (i % 200 == 199 || i == files.size() - 1)
                store->commit();
        }
    }
    std::printf("writer only: %.2f s wall, %.2f s CPU (%.1f MB of text)\n", seconds(t),
                threadCpuSeconds() - c, textBytes.load() / 1e6);
    const qint64 dbBytes = QFileInfo(db).size() + QFileInfo(db + QStringLiteral("-wal")).size();
    std::printf("index size: %.1f MB = %.2f x the text\n", dbBytes / 1e6, double(dbBytes) / textBytes.load());
}

const char *const kCompanies[] = {"ООО «Ромашка»",    "АО «Северный Альянс»", "ИП Петров В. А.",
                                  "ООО «Техснаб»",    "ЗАО «Вектор»",         "ООО «Ёлки-Палки»",
                                  "АО «Металлоторг»", "ООО «Бумага и Ко»"};
const char *const kGoods[] = {"Бумага офисная А4",
                              "Картридж лазерный",
                              "Скрепки 28 мм",
                              "Папка-регистратор",
                              "Ручка шариковая синяя",
                              "Степлер №24",
                              "Клей-карандаш",
                              "Маркер перманентный",
                              "Калькулятор настольный",
                              "Ежедневник датированный",
                              "Конверт С4",
                              "Тетрадь 96 листов"};
const char *const kPeople[] = {"Василий Петров", "Анна Сергеевна Ильина", "Фёдор Кузнецов",
                               "Семён Артёмов",  "Ольга Смирнова",        "Пётр Алексеев"};

QString money(qint64 kopecks)
{
    QString r = QString::number(kopecks / 100);
    for (int i = int(r.size()) - 3; i > 0; i -= 3)
        r.insert(i, QChar(0x00A0));
    return r + QStringLiteral(",%1").arg(kopecks % 100, 2, 10, QLatin1Char('0'));
}

void writeReport(const QString &path, QRandomGenerator &rnd, int serial)
{
    TQRPrinter doc;
    doc.SetCompression(true);
    doc.BeginDoc();
    const QString buyer = QString::fromUtf8(kCompanies[rnd.bounded(8)]);
    for (int page = 1; page <= 5; ++page) {
        doc.NewPage();
        Canvas *c = doc.Canvas();
        CanvasFont font;
        font.face = QStringLiteral("Arial");
        font.pointSize = 9;
        font.charset = 204;
        c->setFont(font);
        int y = 60;
        auto line = [&](int x, const QString &text) {
            const QVector<int> dx(text.size(), 7);
            c->textOut(x, y, text, TextAlign::Left | TextAlign::Top, &dx);
        };
        line(60, QStringLiteral("Счёт-фактура № %1-%2 от %3.%4.20%5")
                     .arg(serial)
                     .arg(page)
                     .arg(1 + rnd.bounded(28))
                     .arg(1 + rnd.bounded(12))
                     .arg(10 + rnd.bounded(15)));
        y += 20;
        line(60,
             QStringLiteral("Покупатель: %1, ИНН %2").arg(buyer).arg(7700000000LL + rnd.bounded(99999999)));
        y += 20;
        line(60, QStringLiteral("Ответственный: %1").arg(QString::fromUtf8(kPeople[rnd.bounded(6)])));
        y += 30;
        qint64 total = 0;
        for (int row = 1; row <= 30; ++row, y += 16) {
            const int qty = 1 + int(rnd.bounded(500));
            const qint64 price = 100 + rnd.bounded(2000000);
            total += qty * price;
            line(60, QString::number(row));
            line(90, QStringLiteral("A-%1").arg(10000 + rnd.bounded(90000)));
            line(170, QString::fromUtf8(kGoods[rnd.bounded(12)]));
            line(420, QString::number(qty));
            line(480, money(price));
            line(580, money(qty * price));
        }
        y += 10;
        line(60, QStringLiteral("Итого по странице: %1 руб.").arg(money(total)));
    }
    doc.EndDoc();
    doc.Save(path);
}

qint64 fileSize(const QString &p)
{
    return QFileInfo(p).exists() ? QFileInfo(p).size() : 0;
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int reports = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int jobs = argc > 2 ? std::max(1, atoi(argv[2])) : QThread::idealThreadCount();
    QTemporaryDir tmp;
    const QString root = argc > 3 ? QString::fromLocal8Bit(argv[3]) : tmp.filePath(QStringLiteral("archive"));
    QDir().mkpath(root);

    // The archive (kept when a folder is given and already full).
    QList<QByteArray> files;
    auto t = Clock::now();
    QRandomGenerator rnd(20261217);
    for (int i = 0; i < reports; ++i) {
        const QString dir = root + QStringLiteral("/%1").arg(i / 500, 3, 10, QLatin1Char('0'));
        const QString path = dir + QStringLiteral("/r%1.qrp").arg(i, 5, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(path)) {
            QDir().mkpath(dir);
            writeReport(path, rnd, 1000 + i);
        }
        files << QFile::encodeName(path);
    }
    std::printf("archive: %d reports x 5 pages in %s (%.1f s to make)\n", reports, qPrintable(root),
                seconds(t));

    // QUERIES_ONLY=1: the queries against the index a run before left beside the archive.
    const bool queriesOnly = qEnvironmentVariableIntValue("QUERIES_ONLY") > 0;
    // DB=URL: a PostgreSQL database instead (an empty one: its tables are made by the run).
    const QString db = !qEnvironmentVariableIsEmpty("DB") ? qEnvironmentVariable("DB")
                       : argc > 3                         ? root + QStringLiteral(".sqlite")
                                                          : tmp.filePath(QStringLiteral("index.sqlite"));
    const bool postgres = IndexStore::isPostgresUrl(db);
    if (qEnvironmentVariableIntValue("WRITER_ONLY") > 0) {
        writerOnly(files, jobs, db);
    } else if (!queriesOnly) {
        // ROUNDS=N: extraction and indexing taken N times in turn, so that both see the same load.
        const int rounds = std::max(1, qEnvironmentVariableIntValue("ROUNDS"));
        qint64 textTotal = 0;
        for (int round = 0; round < rounds; ++round) {
            // The floor: text extraction alone. FLOOR=WALL,CPU,TEXTBYTES: from an earlier run on
            // the same archive (a big archive's extraction is then not run again).
            double extract = 0, extractCpu = 0;
            std::clock_t c = 0;
            std::atomic<qint64> textBytes{0}, pages{0};
            const QStringList floor = qEnvironmentVariable("FLOOR").split(QLatin1Char(','));
            if (floor.size() == 3) {
                extract = floor[0].toDouble();
                extractCpu = floor[1].toDouble();
                textBytes = floor[2].toLongLong();
                std::printf("extract text only: %.2f s wall, %.2f s CPU, %.1f MB of text (given, FLOOR)\n",
                            extract, extractCpu, textBytes.load() / 1e6);
            } else {
                t = Clock::now();
                c = std::clock();
                readAll(files, jobs, [&](int, const QStringList &texts) {
                    for (const QString &s : texts)
                        textBytes += s.toUtf8().size();
                    pages += texts.size();
                });
                extract = seconds(t);
                extractCpu = cpuSeconds(c);
                std::printf(
                    "extract text only, %d jobs: %.2f s wall, %.2f s CPU (%lld pages, %.1f MB of text)\n",
                    jobs, extract, extractCpu, (long long)pages.load(), textBytes.load() / 1e6);
            }
            QFile::remove(db);
            QFile::remove(db + QStringLiteral("-wal"));
            QFile::remove(db + QStringLiteral("-shm"));
            ArchiveIndexer indexer;
            indexer.jobs = jobs;
            t = Clock::now();
            c = std::clock();
            const double writerStart = threadCpuSeconds(); // update() writes on the calling thread
            {
                auto store = IndexStore::open(db, false);
                indexer.update(*store, {QFile::encodeName(root)});
            }
            const double index = seconds(t), indexCpu = cpuSeconds(c),
                         writer = threadCpuSeconds() - writerStart;
            std::printf("index, %d jobs: %.2f s wall = %.2f x, %.2f s CPU = %.2f x the extraction (%d files, "
                        "%lld pages); the writer thread %.2f s CPU, the readers %.2f s\n",
                        jobs, index, index / extract, indexCpu, indexCpu / extractCpu,
                        indexer.progress().filesRead, (long long)indexer.progress().pagesRead, writer,
                        indexCpu - writer);
            textTotal = textBytes.load();
        }

        ArchiveIndexer indexer;
        indexer.jobs = jobs;
        t = Clock::now();
        {
            auto store = IndexStore::open(db, false);
            indexer.update(*store, {QFile::encodeName(root)});
        }
        std::printf("re-check unchanged: %.3f s (%d unchanged, %d read)\n", seconds(t),
                    indexer.progress().filesUnchanged, indexer.progress().filesRead);

        const qint64 dbBytes = fileSize(db) + fileSize(db + QStringLiteral("-wal"));
        if (!postgres)
            std::printf("index size: %.1f MB = %.2f x the text\n", dbBytes / 1e6,
                        double(dbBytes) / textTotal);
    }
    auto store = IndexStore::open(db, true);
    // A paragraph pasted as a query: the report's own words, 150 and 600 of them (it costs
    // what its words cost, not their square).
    QString vocabulary;
    for (const char *const *list : {kGoods, kCompanies, kPeople})
        for (int i = 0; i < 6; ++i)
            vocabulary += QString::fromUtf8(list[i]) + QLatin1Char(' ');
    const QStringList words = vocabulary.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto paragraph = [&](int n) {
        QStringList out;
        for (int i = 0; i < n; ++i)
            out << words[(i * 7) % words.size()] + (i % 3 ? QString() : QString::number(i));
        return out.join(QLatin1Char(' ')).toUtf8();
    };
    const QByteArray p150 = paragraph(150), p600 = paragraph(600);
    for (const char *q : {"картридж", "\"Василий Петров\"", "Ёлки*", "скрепки AND степлер NOT конверт",
                          "\"A-12345\"", "\"1 234\"", "ромашка OR вектор", "гайка", "Папка-регистратор",
                          p150.constData(), p600.constData()}) {
        std::vector<double> ms, cpu;
        int found = 0;
        for (int rep = 0; rep < 15; ++rep) {
            t = Clock::now();
            const std::clock_t c0 = std::clock();
            found = int(store->search(QString::fromUtf8(q), 100).size());
            ms.push_back(seconds(t) * 1000);
            cpu.push_back(cpuSeconds(c0) * 1000);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpu.begin(), cpu.end());
        const QString label =
            QString::fromUtf8(q).size() > 40
                ? QStringLiteral("(%1 words)").arg(QString::fromUtf8(q).count(QLatin1Char(' ')) + 1)
                : QString::fromUtf8(q);
        std::printf("query %-40s %3d hits  median %.1f ms wall, %.1f ms CPU\n", label.toUtf8().constData(),
                    found, ms[ms.size() / 2], cpu[cpu.size() / 2]);
    }
    return 0;
}
