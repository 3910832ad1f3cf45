<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>ExportProgressWindow</name>
    <message>
        <source>Экспорт отчета</source>
        <translation>Exporting the report</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Экспорт страницы %1 из %2</source>
        <translation>Exporting page %1 of %2</translation>
    </message>
</context>
<context>
    <name>FileTypeRegistration</name>
    <message>
        <source>Ошибка: </source>
        <translation>Error: </translation>
    </message>
    <message>
        <source>Для того, чтобы программа заработала как средство просмотра</source>
        <translation>For this program to become the default viewer</translation>
    </message>
    <message>
        <source>по умолчанию для файлов QRP, необходимо сопоставить его файлам *.qrp или *.qr</source>
        <translation>of QRP files, it has to be associated with *.qrp and *.qr files</translation>
    </message>
    <message>
        <source>В настроящий момент для файлов-отчетов </source>
        <translation>At present report files have </translation>
    </message>
    <message>
        <source> зарегистрирована</source>
        <translation> registered</translation>
    </message>
    <message>
        <source>другая программа просмотра: </source>
        <translation>another viewer: </translation>
    </message>
    <message>
        <source>Провести перерегистрацию на данную программу?</source>
        <translation>Register this program instead?</translation>
    </message>
    <message>
        <source>Не могу создать ключ %1</source>
        <translation>Cannot create the key %1</translation>
    </message>
    <message>
        <source>Сервер для файлов QRP зарегистрирован!</source>
        <translation>The viewer of QRP files is registered!</translation>
    </message>
    <message>
        <source>Теперь вызов данной программы будет по умолчанию для файлов *.qrp или *.qr</source>
        <translation>From now on this program opens *.qrp and *.qr files by default</translation>
    </message>
</context>
<context>
    <name>FindBar</name>
    <message>
        <source>Найти:</source>
        <translation>Find:</translation>
    </message>
    <message>
        <source>Предыдущее совпадение (Shift+F3)</source>
        <translation>Previous match (Shift+F3)</translation>
    </message>
    <message>
        <source>Следующее совпадение (F3, Enter)</source>
        <translation>Next match (F3, Enter)</translation>
    </message>
    <message>
        <source>Закрыть (Esc)</source>
        <translation>Close (Esc)</translation>
    </message>
</context>
<context>
    <name>FindResultsModel</name>
    <message>
        <source>Стр.</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>Текст</source>
        <translation>Text</translation>
    </message>
</context>
<context>
    <name>FolderSearchDialog</name>
    <message>
        <source>Найти в папке</source>
        <translation>Find in folder</translation>
    </message>
    <message>
        <source>Папка:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>Выбрать папку</source>
        <translation>Choose a folder</translation>
    </message>
    <message>
        <source>Найти:</source>
        <translation>Find:</translation>
    </message>
    <message>
        <source>слова, &quot;фраза&quot;, Вас*, OR, NOT</source>
        <translation>words, &quot;a phrase&quot;, Smi*, OR, NOT</translation>
    </message>
    <message>
        <source>Найти</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Стр.</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>Фрагмент</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Папка с отчётами</source>
        <translation>Folder of reports</translation>
    </message>
    <message>
        <source>Найти в папке…</source>
        <translation>Find in Folder…</translation>
    </message>
    <message>
        <source>Нет такой папки: %1</source>
        <translation>No such folder: %1</translation>
    </message>
    <message>
        <source>Просмотр папки…</source>
        <translation>Looking through the folder…</translation>
    </message>
    <message>
        <source>Заново</source>
        <translation>Again</translation>
    </message>
    <message>
        <source>Запрос не понят: %1</source>
        <translation>The query is not understood: %1</translation>
    </message>
    <message>
        <source>Найдено страниц: %1</source>
        <translation>Pages found: %1</translation>
    </message>
    <message>
        <source>Не найдено</source>
        <translation>Not found</translation>
    </message>
    <message>
        <source> · не прочитано файлов: %1</source>
        <translation> · files not read: %1</translation>
    </message>
    <message>
        <source>Найдено страниц в отчёте: %1</source>
        <translation>Pages found in the report: %1</translation>
    </message>
    <message>
        <source>Найдено страниц: более %1</source>
        <translation>Pages found: more than %1</translation>
    </message>
    <message>
        <source> (показаны лучшие %1)</source>
        <translation> (the best %1 shown)</translation>
    </message>
    <message>
        <source>Индексация: %1 из %2 файлов · %3</source>
        <translation>Indexing: %1 of %2 files · %3</translation>
    </message>
</context>
<context>
    <name>PageSidebar</name>
    <message>
        <source>Страница %1</source>
        <translation>Page %1</translation>
    </message>
</context>
<context>
    <name>PreviewMessages</name>
    <message>
        <source>Ошибка!</source>
        <translation>Error!</translation>
    </message>
</context>
<context>
    <name>PrintProgressWindow</name>
    <message>
        <source>Печать</source>
        <translation>Printing</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Печать страницы %1 из %2</source>
        <translation>Printing page %1 of %2</translation>
    </message>
</context>
<context>
    <name>TMessForm</name>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ошибка!</source>
        <translation>Error!</translation>
    </message>
</context>
<context>
    <name>TNivoEditPreview</name>
    <message>
        <source>Предварительный просмотр: </source>
        <translation>Preview: </translation>
    </message>
    <message>
        <source>Предварительный просмотр</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Просмотр отчетов QRP</source>
        <translation>QRP report viewer</translation>
    </message>
    <message>
        <source>Предварительный просмотр печатной формы</source>
        <translation>Print form preview</translation>
    </message>
    <message>
        <source>Выровнять пропорционально по границам окна (F)</source>
        <translation>Fit the page to the window (F)</translation>
    </message>
    <message>
        <source>100% просмотр (Ctrl+0)</source>
        <translation>Actual size, 100% (Ctrl+0)</translation>
    </message>
    <message>
        <source>Выровнять по ширине окна (W)</source>
        <translation>Fit the width of the window (W)</translation>
    </message>
    <message>
        <source>Крупнее (+, Ctrl+Плюс)</source>
        <translation>Zoom in (+, Ctrl+Plus)</translation>
    </message>
    <message>
        <source>Мельче (-, Ctrl+Минус)</source>
        <translation>Zoom out (-, Ctrl+Minus)</translation>
    </message>
    <message>
        <source>Масштаб, % (Ctrl+колесо)</source>
        <translation>Zoom, % (Ctrl+wheel)</translation>
    </message>
    <message>
        <source>Первая страница (Home)</source>
        <translation>First page (Home)</translation>
    </message>
    <message>
        <source>Первая страница</source>
        <translation>First page</translation>
    </message>
    <message>
        <source>Предыдущая страница (Page Up)</source>
        <translation>Previous page (Page Up)</translation>
    </message>
    <message>
        <source>Предыдущая страница</source>
        <translation>Previous page</translation>
    </message>
    <message>
        <source>Следующая страница (Page Down)</source>
        <translation>Next page (Page Down)</translation>
    </message>
    <message>
        <source>Следующая страница</source>
        <translation>Next page</translation>
    </message>
    <message>
        <source>Последняя страница (End)</source>
        <translation>Last page (End)</translation>
    </message>
    <message>
        <source>Последняя страница</source>
        <translation>Last page</translation>
    </message>
    <message>
        <source>Перейти к странице (Ctrl+G)</source>
        <translation>Go to page (Ctrl+G)</translation>
    </message>
    <message>
        <source>Установки принтера</source>
        <translation>Printer setup</translation>
    </message>
    <message>
        <source>Печать (Ctrl+P)</source>
        <translation>Print (Ctrl+P)</translation>
    </message>
    <message>
        <source>Печать документа</source>
        <translation>Print the document</translation>
    </message>
    <message>
        <source>Сохранить отчет в файле.. (Ctrl+S)</source>
        <translation>Save the report to a file... (Ctrl+S)</translation>
    </message>
    <message>
        <source>Сохранить в файле...</source>
        <translation>Save to a file...</translation>
    </message>
    <message>
        <source>Загрузить из файла.. (Ctrl+O)</source>
        <translation>Open from a file... (Ctrl+O)</translation>
    </message>
    <message>
        <source>Загрузить их файла</source>
        <translation>Open from a file</translation>
    </message>
    <message>
        <source>Все команды</source>
        <translation>All commands</translation>
    </message>
    <message>
        <source>Выход (Ctrl+Q)</source>
        <translation>Quit (Ctrl+Q)</translation>
    </message>
    <message>
        <source>&amp;Выход</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>Стр.:</source>
        <translation>Page:</translation>
    </message>
    <message>
        <source>Нет страниц</source>
        <translation>No pages</translation>
    </message>
    <message>
        <source>Стр.  %1  из  %2</source>
        <translation>Page  %1  of  %2</translation>
    </message>
    <message>
        <source>Файл не найден!</source>
        <translation>File not found!</translation>
    </message>
    <message>
        <source>Ошибка при закрытии предварительного просмотра</source>
        <translation>Error while closing the preview</translation>
    </message>
    <message>
        <source>Сообщение: </source>
        <translation>Message: </translation>
    </message>
    <message>
        <source>По размеру страницы</source>
        <translation>Fit page</translation>
    </message>
    <message>
        <source>По ширине</source>
        <translation>Fit width</translation>
    </message>
    <message>
        <source>QRP файл (*.QRP, *.QR)|*.QRP;*.QR|Все файлы|*</source>
        <translation>QRP file (*.QRP, *.QR)|*.QRP;*.QR|All files|*</translation>
    </message>
    <message>
        <source>Загрузить отчет из:</source>
        <translation>Open a report from:</translation>
    </message>
    <message>
        <source>QRP файл(*.QRP)</source>
        <translation>QRP file (*.QRP)</translation>
    </message>
    <message>
        <source>Сохранить отчет</source>
        <translation>Save the report</translation>
    </message>
    <message>
        <source>Page Down, Пробел	дальше: низ страницы, затем следующая страница
Page Up, Shift+Пробел	назад: верх страницы, затем предыдущая страница
Ctrl+Page Down, End	последняя страница
Ctrl+Page Up, Home	первая страница
Стрелки	прокрутка; где страница помещается — листание
Ctrl+G	перейти к странице
F	по размеру страницы
W	по ширине окна
Ctrl+0	100%
+, -, Ctrl+Плюс, Ctrl+Минус, Ctrl+колесо	крупнее, мельче
F11	во весь экран (Esc — выйти)
F9	миниатюры страниц сбоку
C	страницы подряд, одной прокруткой (или по одной)
Ctrl+F	найти
F3, Shift+F3	следующее, предыдущее совпадение
Ctrl+Shift+F	найти в папке: во всех отчётах папки
Ctrl+A, Ctrl+C	выделить весь текст страницы, копировать
Ctrl+O	открыть отчет
F5	прочитать файл отчета снова
Ctrl+S	сохранить или экспортировать
Ctrl+P	печать
Ctrl+Shift+P	просмотр печати
Alt+Enter	свойства отчета
Tab, Shift+Tab	к кнопкам панели и обратно
F1	этот список клавиш
Ctrl+Q, Ctrl+W	выход</source>
        <translation>Page Down, Space	read on: the bottom of the page, then the next page
Page Up, Shift+Space	back: the top of the page, then the previous page
Ctrl+Page Down, End	last page
Ctrl+Page Up, Home	first page
Arrows	scroll; where the page fits, turn pages
Ctrl+G	go to a page
F	fit page
W	fit width
Ctrl+0	100%
+, -, Ctrl+Plus, Ctrl+Minus, Ctrl+wheel	zoom in, zoom out
F11	full screen (Esc leaves it)
F9	page thumbnails beside the page
C	continuous pages in one scroll (or one at a time)
Ctrl+F	find
F3, Shift+F3	next, previous match
Ctrl+Shift+F	find in folder: in every report of a folder
Ctrl+A, Ctrl+C	select all text of the page, copy
Ctrl+O	open a report
F5	read the report file again
Ctrl+S	save or export
Ctrl+P	print
Ctrl+Shift+P	print preview
Alt+Enter	report properties
Tab, Shift+Tab	to the toolbar buttons and back
F1	this list of keys
Ctrl+Q, Ctrl+W	quit</translation>
    </message>
    <message>
        <source>Клавиши</source>
        <translation>Keys</translation>
    </message>
    <message>
        <source>(нет недавних файлов)</source>
        <translation>(no recent files)</translation>
    </message>
    <message>
        <source>%1 из %2… (поиск: %3 %)</source>
        <translation>%1 of %2… (searching: %3 %)</translation>
    </message>
    <message>
        <source>Не найдено</source>
        <translation>Not found</translation>
    </message>
    <message>
        <source>%1 из %2</source>
        <translation>%1 of %2</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Выделить все</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>Найти...</source>
        <translation>Find...</translation>
    </message>
    <message>
        <source>Свойства отчета...</source>
        <translation>Report properties...</translation>
    </message>
    <message>
        <source>Перейти к странице...</source>
        <translation>Go to page...</translation>
    </message>
    <message>
        <source>Во весь экран</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>Просмотр печати...</source>
        <translation>Print preview...</translation>
    </message>
    <message>
        <source>Прочитать файл снова</source>
        <translation>Read the file again</translation>
    </message>
    <message>
        <source>Клавиши...</source>
        <translation>Keys...</translation>
    </message>
    <message>
        <source>Печать...</source>
        <translation>Print...</translation>
    </message>
    <message>
        <source>Просмотр печати</source>
        <translation>Print preview</translation>
    </message>
    <message>
        <source> Стр. %1 из %2 </source>
        <translation> Page %1 of %2 </translation>
    </message>
    <message>
        <source>Крупнее</source>
        <translation>Zoom in</translation>
    </message>
    <message>
        <source>Мельче</source>
        <translation>Zoom out</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>dd.MM.yyyy HH:mm:ss</source>
        <translation>MM/dd/yyyy hh:mm:ss AP</translation>
    </message>
    <message>
        <source>байт</source>
        <translation>bytes</translation>
    </message>
    <message>
        <source>КБ</source>
        <translation>KB</translation>
    </message>
    <message>
        <source>МБ</source>
        <translation>MB</translation>
    </message>
    <message>
        <source>ГБ</source>
        <translation>GB</translation>
    </message>
    <message>
        <source>%1 байт</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>%1 %2 (%3 байт)</source>
        <translation>%1 %2 (%3 bytes)</translation>
    </message>
    <message>
        <source>Особый размер</source>
        <translation>Custom size</translation>
    </message>
    <message>
        <source>%1, %2 (%3 × %4 мм)</source>
        <translation>%1, %2 (%3 × %4 mm)</translation>
    </message>
    <message>
        <source>альбомная</source>
        <translation>landscape</translation>
    </message>
    <message>
        <source>книжная</source>
        <translation>portrait</translation>
    </message>
    <message>
        <source>Свойства отчета</source>
        <translation>Report properties</translation>
    </message>
    <message>
        <source>Файл:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source>Размер:</source>
        <translation>Size:</translation>
    </message>
    <message>
        <source>Страниц:</source>
        <translation>Pages:</translation>
    </message>
    <message>
        <source>Бумага:</source>
        <translation>Paper:</translation>
    </message>
    <message>
        <source>Сжатие:</source>
        <translation>Compression:</translation>
    </message>
    <message>
        <source>да</source>
        <translation>yes</translation>
    </message>
    <message>
        <source>Отметка времени в отчете:</source>
        <translation>Time stamp in the report:</translation>
    </message>
    <message>
        <source>Изменен:</source>
        <translation>Modified:</translation>
    </message>
    <message>
        <source>: стр. </source>
        <translation>: pages </translation>
    </message>
    <message>
        <source>… (прочитано %1 из %2 стр.)</source>
        <translation>… (%1 of %2 pages read)</translation>
    </message>
    <message>
        <source>Показать подробности</source>
        <translation>Show Details</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Reload</translation>
    </message>
    <message>
        <source>Прочитать файл снова (F5)</source>
        <translation>Read the file again (F5)</translation>
    </message>
    <message>
        <source>Часть страниц прочитать нельзя: файл отчёта повреждён или изменился на диске.</source>
        <translation>Some pages cannot be read: the report file is damaged or changed on disk.</translation>
    </message>
    <message>
        <source>Файл отчёта удалён или переименован. Показаны страницы, которые ещё читаются.</source>
        <translation>The report file was deleted or renamed. The pages that can still be read are shown.</translation>
    </message>
    <message>
        <source>Файл отчёта изменился, но прочитать его нельзя. Показаны страницы, которые ещё читаются.</source>
        <translation>The report file changed but cannot be read. The pages that can still be read are shown.</translation>
    </message>
    <message>
        <source>Результаты поиска</source>
        <translation>Search results</translation>
    </message>
    <message>
        <source>Список</source>
        <translation>List</translation>
    </message>
    <message>
        <source>Список найденного: страница и строка</source>
        <translation>The list of matches: page and line</translation>
    </message>
    <message>
        <source>Стоп</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Остановить поиск</source>
        <translation>Stop the search</translation>
    </message>
    <message>
        <source>Страницы</source>
        <translation>Pages</translation>
    </message>
    <message>
        <source>Миниатюры страниц</source>
        <translation>Page thumbnails</translation>
    </message>
    <message>
        <source>Страницы подряд</source>
        <translation>Continuous pages</translation>
    </message>
    <message>
        <source>ru_RU</source>
        <comment>the locale of the interface&apos;s language</comment>
        <translation>en_US</translation>
    </message>
</context>
<context>
    <name>TQRPreviewImage</name>
    <message>
        <source>Страница показана не полностью: часть её записей нарисовать нельзя.</source>
        <translation>The page is not shown in full: some of its records cannot be drawn.</translation>
    </message>
    <message>
        <source>Страницу %1 прочитать нельзя.
Файл отчёта повреждён или изменился на диске.</source>
        <translation>Page %1 cannot be read.
The report file is damaged or changed on disk.</translation>
    </message>
    <message>
        <source>Подробности: %1</source>
        <translation>Details: %1</translation>
    </message>
</context>
</TS>
