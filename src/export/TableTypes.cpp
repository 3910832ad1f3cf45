// Types by column: a column that holds codes is text throughout, so "387" stays beside
// "044" as the report showed it, not a number among texts.
#include "TableParts.h"

namespace tableparts
{
bool codeLike(const QString &text)
{
    const QString t = text.trimmed();
    if (t.size() < 2 || t.front() != QLatin1Char('0'))
        return false;
    for (QChar c : t)
        if (!c.isDigit())
            return false;
    return true;
}

bool namesCodes(const QString &header)
{
    // The header's first word: "Код товара", "ИНН", "Таб. №", "Счет", "Р/с".
    const QString t = header.trimmed().toLower();
    for (const char *w : {"код", "инн", "кпп", "бик", "окпо", "огрн", "оквэд", "снилс", "счет", "счёт",
                          "№ счет", "№ счёт", "р/с", "к/с", "л/с", "лицевой счет", "таб", "артикул"}) {
        const QString word = QString::fromUtf8(w);
        // "Таб" also begins "Табельный"; other words stand alone ("Кодекс" is no code).
        if (t.startsWith(word) &&
            (t.size() == word.size() || !t.at(word.size()).isLetter() || word == QString::fromUtf8("таб")))
            return true;
    }
    return false;
}
} // namespace tableparts
