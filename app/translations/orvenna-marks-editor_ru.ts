<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>CommandLine</name>
    <message>
        <source>Edits catalogues of map marks.</source>
        <translation>Редактирует каталоги меток на карте.</translation>
    </message>
    <message>
        <source>Project folders to open, one window each; a table file opens its folder.</source>
        <translation>Папки проектов для открытия, по окну на каждую; файл таблицы открывает свою папку.</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Edit Marks</source>
        <translation>Правка меток</translation>
    </message>
    <message>
        <source>Project :%1</source>
        <translation>Проект :%1</translation>
    </message>
    <message>
        <source>Create Backup File Error</source>
        <translation>Ошибка создания резервной копии</translation>
    </message>
    <message>
        <source>Save Changes?</source>
        <translation>Сохранить изменения?</translation>
    </message>
    <message>
        <source>Have changes...</source>
        <translation>Есть изменения...</translation>
    </message>
    <message>
        <source>Reindex renumbers the marks and clears the undo history. Reindex now?</source>
        <translation>Перенумерация меняет номера меток и очищает историю отмены. Перенумеровать сейчас?</translation>
    </message>
    <message>
        <source>Reindex</source>
        <translation>Перенумеровать</translation>
    </message>
    <message>
        <source>Select Main Directory</source>
        <translation>Выберите основную папку</translation>
    </message>
    <message>
        <source>Delete record?</source>
        <translation>Удалить запись?</translation>
    </message>
    <message>
        <source>Delete all selected records?</source>
        <translation>Удалить все выбранные записи?</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <source>Track Files ( *.kml)</source>
        <translation>Файлы треков ( *.kml)</translation>
    </message>
    <message>
        <source>Track Files ( *.wpt)</source>
        <translation>Файлы треков ( *.wpt)</translation>
    </message>
    <message>
        <source>Track Files ( *.kmz)</source>
        <translation>Файлы треков ( *.kmz)</translation>
    </message>
    <message>
        <source>All Files (*.* )</source>
        <translation>Все файлы (*.* )</translation>
    </message>
    <message>
        <source>Cannot open file &quot;%1&quot;. %2</source>
        <translation>Не удаётся открыть файл «%1». %2</translation>
    </message>
    <message>
        <source>Cannot create file &quot;%1&quot;. %2</source>
        <translation>Не удаётся создать файл «%1». %2</translation>
    </message>
    <message>
        <source>Cannot create folder &quot;%1&quot;. %2</source>
        <translation>Не удаётся создать папку «%1». %2</translation>
    </message>
    <message>
        <source>Cannot load icon &quot;%1&quot;. %2</source>
        <translation>Не удаётся загрузить значок «%1». %2</translation>
    </message>
    <message>
        <source>Cannot encode icon. %1</source>
        <translation>Не удаётся закодировать значок. %1</translation>
    </message>
    <message>
        <source>No category with id %1.</source>
        <translation>Нет категории с id %1.</translation>
    </message>
    <message>
        <source>No row %1 in category %2.</source>
        <translation>В категории %2 нет строки %1.</translation>
    </message>
    <message>
        <source>Field value required.</source>
        <translation>Требуется значение поля.</translation>
    </message>
    <message>
        <source>Trying to modify read-only field.</source>
        <translation>Попытка изменить поле только для чтения.</translation>
    </message>
    <message>
        <source>Binary datapackets are not supported.</source>
        <translation>Двоичные пакеты данных не поддерживаются.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>Cannot import &quot;%1&quot;: there is no category to import into.</source>
        <translation>Не удаётся импортировать «%1»: нет категории, в которую импортировать.</translation>
    </message>
    <message>
        <source>No mark to edit: no project is open.</source>
        <translation>Нет метки для правки: проект не открыт.</translation>
    </message>
    <message>
        <source>No mark to edit.</source>
        <translation>Нет метки для правки.</translation>
    </message>
    <message>
        <source>%1 %2 is out of range: it must lie within %3 and %4.</source>
        <translation>%1 %2 вне допустимых пределов: значение должно лежать между %3 и %4.</translation>
    </message>
    <message>
        <source>%1 takes at most %2 characters.</source>
        <translation>%1: не более %2 символов.</translation>
    </message>
    <message>
        <source>Longitude</source>
        <translation>Долгота</translation>
    </message>
    <message>
        <source>Latitude</source>
        <translation>Широта</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>Icon name</source>
        <translation>Имя значка</translation>
    </message>
    <message>
        <source>The text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>Track Files ( *.gpx)</source>
        <translation>Файлы треков ( *.gpx)</translation>
    </message>
    <message>
        <source>Track Files ( *.geojson)</source>
        <translation>Файлы треков ( *.geojson)</translation>
    </message>
    <message>
        <source>Track Files ( *.gpkg)</source>
        <translation>Файлы треков ( *.gpkg)</translation>
    </message>
    <message>
        <source>Track Files ( *.csv)</source>
        <translation>Файлы треков ( *.csv)</translation>
    </message>
    <message>
        <source>Track Files ( *.zip)</source>
        <translation>Файлы треков ( *.zip)</translation>
    </message>
    <message>
        <source>Import Marks</source>
        <translation>Импорт меток</translation>
    </message>
    <message>
        <source>Mark Files</source>
        <translation>Файлы меток</translation>
    </message>
    <message>
        <source>Orvenna Marks Editor</source>
        <translation>Редактор меток Orvenna</translation>
    </message>
    <message>
        <source>The catalogue &quot;%1&quot; is in use by %2 (process %3): try again when it is done.</source>
        <translation>Каталог &quot;%1&quot; занят программой %2 (процесс %3): повторите, когда она закончит.</translation>
    </message>
    <message>
        <source>The catalogue &quot;%1&quot; is in use by process %2: try again when it is done.</source>
        <translation>Каталог &quot;%1&quot; занят процессом %2: повторите, когда он закончит.</translation>
    </message>
    <message>
        <source>The catalogue &quot;%1&quot; is in use by another program: try again when it is done.</source>
        <translation>Каталог &quot;%1&quot; занят другой программой: повторите, когда она закончит.</translation>
    </message>
    <message>
        <source>The files of the catalogue &quot;%1&quot; were changed by another program since this window read them: nothing was saved.</source>
        <translation>Файлы каталога &quot;%1&quot; изменены другой программой после того, как это окно их прочитало: ничего не сохранено.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; as this window read it is no longer at hand: it was written over.</source>
        <translation>&quot;%1&quot; в том виде, в каком его прочитало это окно, больше недоступен: он перезаписан.</translation>
    </message>
    <message>
        <source>Reload the files and drop this window&apos;s changes?</source>
        <translation>Перечитать файлы и отбросить изменения этого окна?</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Перечитать</translation>
    </message>
    <message>
        <source>No catalogue is open.</source>
        <translation>Каталог не открыт.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an MBTiles file: it is not an SQLite database.</source>
        <translation>&quot;%1&quot; — не файл MBTiles: это не база данных SQLite.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an MBTiles file: it has no table of tiles.</source>
        <translation>&quot;%1&quot; — не файл MBTiles: в нём нет таблицы плиток.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; holds vector tiles, which the map cannot draw.</source>
        <translation>В &quot;%1&quot; векторные плитки, которые карта не может нарисовать.</translation>
    </message>
    <message>
        <source>Cannot read the MBTiles file &quot;%1&quot;. %2</source>
        <translation>Не удаётся прочитать файл MBTiles &quot;%1&quot;. %2</translation>
    </message>
    <message>
        <source>%1 GroundOverlay was not imported.</source>
        <translation>не импортировано GroundOverlay: %1.</translation>
    </message>
    <message>
        <source>%1 GroundOverlays were not imported.</source>
        <translation>не импортировано GroundOverlay: %1.</translation>
    </message>
    <message>
        <source>%1 NetworkLink to another document was not followed.</source>
        <translation>не пройдено ссылок NetworkLink на другие документы: %1.</translation>
    </message>
    <message>
        <source>%1 NetworkLinks to other documents were not followed.</source>
        <translation>не пройдено ссылок NetworkLink на другие документы: %1.</translation>
    </message>
    <message>
        <source>%1 column was</source>
        <translation>столбцов: %1</translation>
    </message>
    <message>
        <source>%1 columns were</source>
        <translation>столбцов: %1</translation>
    </message>
    <message>
        <source>%1 geometries were</source>
        <translation>геометрий: %1</translation>
    </message>
    <message>
        <source>%1 geometry were</source>
        <translation>геометрий: %1</translation>
    </message>
    <message>
        <source>%1 has %2 field, fewer than a waypoint&apos;s 11, and was not imported.</source>
        <translation>%1: полей — %2, меньше 11 полей путевой точки; не импортирована.</translation>
    </message>
    <message>
        <source>%1 has %2 fields, fewer than a waypoint&apos;s 11, and was not imported.</source>
        <translation>%1: полей — %2, меньше 11 полей путевой точки; не импортирована.</translation>
    </message>
    <message>
        <source>%1 has coordinates outside latitude -90..90 or longitude -180..180 and was not imported.</source>
        <translation>%1: координаты вне широты -90..90 или долготы -180..180, не импортирована.</translation>
    </message>
    <message>
        <source>%1 has coordinates that cannot be read and was not imported.</source>
        <translation>%1: координаты не читаются, не импортирована.</translation>
    </message>
    <message>
        <source>%1 has no geometry</source>
        <translation>%1: нет геометрии</translation>
    </message>
    <message>
        <source>%1 has no points and was not imported.</source>
        <translation>%1: нет точек, не импортирована.</translation>
    </message>
    <message>
        <source>%1 hole was</source>
        <translation>отверстий: %1</translation>
    </message>
    <message>
        <source>%1 holes were</source>
        <translation>отверстий: %1</translation>
    </message>
    <message>
        <source>%1 mark</source>
        <translation>меток: %1</translation>
    </message>
    <message>
        <source>%1 marks</source>
        <translation>меток: %1</translation>
    </message>
    <message>
        <source>%1 multi-part geometries were</source>
        <translation>многочастных геометрий: %1</translation>
    </message>
    <message>
        <source>%1 multi-part geometry was</source>
        <translation>многочастных геометрий: %1</translation>
    </message>
    <message>
        <source>%1 polygon hole was not imported.</source>
        <translation>не импортировано отверстий полигонов: %1.</translation>
    </message>
    <message>
        <source>%1 polygon holes were not imported.</source>
        <translation>не импортировано отверстий полигонов: %1.</translation>
    </message>
    <message>
        <source>%1: %2 dropped.</source>
        <translation>%1: отброшено (%2).</translation>
    </message>
    <message>
        <source>%1: %2 has decimal commas in its coordinates and was not imported.</source>
        <translation>%1: %2: в координатах десятичные запятые, не импортирована.</translation>
    </message>
    <message>
        <source>%1: %2 not imported: %3.</source>
        <translation>%1: не импортировано (%2): %3.</translation>
    </message>
    <message>
        <source>%1: %2 split into %3.</source>
        <translation>%1: разделено (%2), получено (%3).</translation>
    </message>
    <message>
        <source>%1: characters the code page lacks became &quot;?&quot;, and text longer than its field was cut.</source>
        <translation>%1: символы, которых нет в кодовой странице, заменены на «?», а текст длиннее поля обрезан.</translation>
    </message>
    <message>
        <source>%1: characters the code page lacks became &quot;?&quot;.</source>
        <translation>%1: символы, которых нет в кодовой странице, заменены на «?».</translation>
    </message>
    <message>
        <source>%1: text longer than its field was cut.</source>
        <translation>%1: текст длиннее поля обрезан.</translation>
    </message>
    <message>
        <source>%1: the heights of %2 dropped.</source>
        <translation>%1: отброшены высоты (%2).</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid boolean value for field &apos;%2&apos;</source>
        <translation>«%1» — недопустимое логическое значение для поля «%2»</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value for field &apos;%2&apos;</source>
        <translation>«%1» — недопустимое целое значение для поля «%2»</translation>
    </message>
    <message>
        <source>A chunk is longer than the file</source>
        <translation>Блок длиннее файла</translation>
    </message>
    <message>
        <source>Cannot import &quot;%1&quot;: %2.</source>
        <translation>Не удаётся импортировать «%1»: %2.</translation>
    </message>
    <message>
        <source>Cannot perform this operation on a closed dataset</source>
        <translation>Эту операцию нельзя выполнить над закрытым набором данных</translation>
    </message>
    <message>
        <source>Cannot perform this operation on an empty dataset</source>
        <translation>Эту операцию нельзя выполнить над пустым набором данных</translation>
    </message>
    <message>
        <source>Cannot redo while a record is being edited</source>
        <translation>Нельзя повторить, пока запись редактируется</translation>
    </message>
    <message>
        <source>Cannot undo while a record is being edited</source>
        <translation>Нельзя отменить, пока запись редактируется</translation>
    </message>
    <message>
        <source>Document is empty (line 1)</source>
        <translation>Документ пуст (строка 1)</translation>
    </message>
    <message>
        <source>Field &apos;%1&apos; cannot be modified</source>
        <translation>Поле «%1» нельзя изменить</translation>
    </message>
    <message>
        <source>Field &apos;%1&apos; not found</source>
        <translation>Поле «%1» не найдено</translation>
    </message>
    <message>
        <source>File exists</source>
        <translation>Файл существует</translation>
    </message>
    <message>
        <source>File too large</source>
        <translation>Файл слишком велик</translation>
    </message>
    <message>
        <source>GDAL cannot add the mark %1</source>
        <translation>GDAL не может добавить объект (%1)</translation>
    </message>
    <message>
        <source>Image larger than %1x%2 pixels</source>
        <translation>Изображение больше %1x%2 пикселей</translation>
    </message>
    <message>
        <source>Image too large</source>
        <translation>Изображение слишком велико</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>Ошибка ввода-вывода</translation>
    </message>
    <message>
        <source>Invalid data packet</source>
        <translation>Неверный пакет данных</translation>
    </message>
    <message>
        <source>Invalid value for field &apos;%1&apos;</source>
        <translation>Недопустимое значение поля «%1»</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>Это каталог</translation>
    </message>
    <message>
        <source>Missing data provider or data packet</source>
        <translation>Нет поставщика данных или пакета данных</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>На устройстве не осталось места</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>Нет такого файла или каталога</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>Это не каталог</translation>
    </message>
    <message>
        <source>Not a regular file</source>
        <translation>Это не обычный файл</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Отказано в доступе</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Файловая система только для чтения</translation>
    </message>
    <message>
        <source>The file is larger than 4 GiB</source>
        <translation>Файл больше 4 ГиБ</translation>
    </message>
    <message>
        <source>The icons of the folder take more than %1 MiB once decoded</source>
        <translation>Значки папки после декодирования занимают больше %1 МиБ</translation>
    </message>
    <message>
        <source>icon &quot;%1&quot; does not decode and was not added: %2</source>
        <translation>значок «%1» не декодируется и не добавлен: %2</translation>
    </message>
    <message>
        <source>icon &quot;%1&quot; was not added: the project&apos;s icons would take more than %2 MiB once decoded</source>
        <translation>значок «%1» не добавлен: значки проекта после декодирования заняли бы больше %2 МиБ</translation>
    </message>
    <message>
        <source>its extension is none of %1 and %2</source>
        <translation>его расширение — не %1 и не %2</translation>
    </message>
    <message>
        <source>layer &quot;%1&quot;</source>
        <translation>слой «%1»</translation>
    </message>
    <message>
        <source>line %1</source>
        <translation>строка %1</translation>
    </message>
    <message>
        <source>mark &quot;%1&quot;</source>
        <translation>метка «%1»</translation>
    </message>
    <message>
        <source>the ExtendedData of %1 placemark was not imported.</source>
        <translation>не импортированы ExtendedData меток: %1.</translation>
    </message>
    <message>
        <source>the ExtendedData of %1 placemarks was not imported.</source>
        <translation>не импортированы ExtendedData меток: %1.</translation>
    </message>
    <message>
        <source>the coordinate system of %1 cannot be transformed to WGS 84</source>
        <translation>систему координат (%1) нельзя преобразовать в WGS 84</translation>
    </message>
    <message>
        <source>the file has no WKT column and no latitude and longitude columns</source>
        <translation>в файле нет ни столбца WKT, ни столбцов широты и долготы</translation>
    </message>
    <message>
        <source>the file holds no marks</source>
        <translation>в файле нет меток</translation>
    </message>
    <message>
        <source>the file holds no marks that can be imported: %1</source>
        <translation>в файле нет меток, которые можно импортировать: %1</translation>
    </message>
    <message>
        <source>the file holds no marks that can be imported: %1, and %2 more warnings</source>
        <translation>в файле нет меток, которые можно импортировать: %1, и ещё предупреждений: %2</translation>
    </message>
    <message>
        <source>the file holds no marks that can be imported: %1, and 1 more warning</source>
        <translation>в файле нет меток, которые можно импортировать: %1, и ещё одно предупреждение</translation>
    </message>
    <message>
        <source>GDAL cannot read the file as %1%2</source>
        <translation>GDAL не может прочитать файл как %1%2</translation>
    </message>
    <message>
        <source>GeoJSON</source>
        <translation>GeoJSON</translation>
    </message>
    <message>
        <source>a %1 file has no layers</source>
        <translation>в файле %1 нет слоёв</translation>
    </message>
    <message>
        <source>a CSV file</source>
        <translation>файл CSV</translation>
    </message>
    <message>
        <source>a GeoPackage</source>
        <translation>GeoPackage</translation>
    </message>
    <message>
        <source>a zip archive of a shapefile</source>
        <translation>zip-архив шейп-файла</translation>
    </message>
    <message>
        <source>its datum &quot;%1&quot; cannot be converted: PROJ cannot set up the shift</source>
        <translation>его датум «%1» нельзя преобразовать: PROJ не может задать сдвиг</translation>
    </message>
    <message>
        <source>its datum &quot;%1&quot; is not one that can be converted</source>
        <translation>его датум «%1» — не из тех, что можно преобразовать</translation>
    </message>
    <message>
        <source>the archive holds no .kml entry</source>
        <translation>в архиве нет файла .kml</translation>
    </message>
    <message>
        <source>the archive&apos;s directory cannot be read</source>
        <translation>оглавление архива не читается</translation>
    </message>
    <message>
        <source>the archive&apos;s entry &quot;%1&quot; cannot be read</source>
        <translation>файл архива «%1» не читается</translation>
    </message>
    <message>
        <source>the archive&apos;s entries &quot;%1&quot; and &quot;%2&quot; overlap</source>
        <translation>файлы архива «%1» и «%2» перекрываются</translation>
    </message>
    <message>
        <source>the archive&apos;s entries inflate to more than %1</source>
        <translation>файлы архива распаковываются более чем в %1</translation>
    </message>
    <message>
        <source>the file is larger than %1, more than an import reads</source>
        <translation>файл больше %1 — больше, чем читает импорт</translation>
    </message>
    <message>
        <source>the encoding &quot;%1&quot; is not known</source>
        <translation>кодировка «%1» неизвестна</translation>
    </message>
    <message>
        <source>the file has no layer &quot;%1&quot;</source>
        <translation>в файле нет слоя «%1»</translation>
    </message>
    <message>
        <source>the file is not %1 (not a zip archive)</source>
        <translation>файл — не %1 (не zip-архив)</translation>
    </message>
    <message>
        <source>the file is not %1 (the archive holds no .shp file)</source>
        <translation>файл — не %1 (в архиве нет файла .shp)</translation>
    </message>
    <message>
        <source>the file is not %1 text at byte %2</source>
        <translation>файл — не текст в %1 (байт %2)</translation>
    </message>
    <message>
        <source>the file is not %1%2</source>
        <translation>файл — не %1%2</translation>
    </message>
    <message>
        <source>the file is not a zip archive</source>
        <translation>файл — не zip-архив</translation>
    </message>
    <message>
        <source>the file is not well-formed XML</source>
        <translation>файл — не правильно построенный XML</translation>
    </message>
    <message>
        <source>the file is not well-formed XML (line %1: %2)</source>
        <translation>файл — не правильно построенный XML (строка %1: %2)</translation>
    </message>
    <message>
        <source>the first line does not start with &quot;OziExplorer Waypoint File&quot;</source>
        <translation>первая строка не начинается с «OziExplorer Waypoint File»</translation>
    </message>
    <message>
        <source>the root element is not gpx</source>
        <translation>корневой элемент — не gpx</translation>
    </message>
    <message>
        <source>the root element is not kml</source>
        <translation>корневой элемент — не kml</translation>
    </message>
    <message>
        <source>%1 is not a valid value for field &apos;%2&apos;. The allowed range is %3 to %4</source>
        <translation>%1 — недопустимое значение для поля «%2». Допустимые пределы: от %3 до %4</translation>
    </message>
    <message>
        <source>A record has no id</source>
        <translation>У записи нет id</translation>
    </message>
    <message>
        <source>Datapacket contains no meta data.</source>
        <translation>В пакете данных нет метаданных.</translation>
    </message>
    <message>
        <source>Duplicate id %1</source>
        <translation>Повторяющийся id %1</translation>
    </message>
    <message>
        <source>GDAL cannot add the column %1</source>
        <translation>GDAL не может добавить столбец %1</translation>
    </message>
    <message>
        <source>GDAL cannot write %1%2</source>
        <translation>GDAL не может записать %1%2</translation>
    </message>
    <message>
        <source>GDAL has no driver for %1</source>
        <translation>У GDAL нет драйвера для %1</translation>
    </message>
    <message>
        <source>Invalid field type.</source>
        <translation>Неверный тип поля.</translation>
    </message>
    <message>
        <source>Invalid parameter.</source>
        <translation>Неверный параметр.</translation>
    </message>
    <message>
        <source>Mismatch in datapacket.</source>
        <translation>Нарушена структура пакета данных.</translation>
    </message>
    <message>
        <source>No mark %1 in this category.</source>
        <translation>В этой категории нет метки %1.</translation>
    </message>
    <message>
        <source>Type mismatch for field &apos;%1&apos;, expecting: %2 actual: %3</source>
        <translation>Несовпадение типа поля «%1»: ожидается %2, на деле %3</translation>
    </message>
    <message>
        <source>%1
%2</source>
        <translation>%1
%2</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; is not a number of degrees.</source>
        <translation>%1 «%2» — не число градусов.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a latitude, not a longitude.</source>
        <translation>«%1» — широта, а не долгота.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is a longitude, not a latitude.</source>
        <translation>«%1» — долгота, а не широта.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a position.</source>
        <translation>«%1» — не координаты места.</translation>
    </message>
    <message>
        <source>The link &quot;%1&quot; holds no coordinates.</source>
        <translation>В ссылке «%1» нет координат.</translation>
    </message>
    <message>
        <source>The find bar filters the marks of this category: close it to add marks here.</source>
        <translation>Строка поиска отбирает метки этой категории: закройте её, чтобы добавить сюда метки.</translation>
    </message>
    <message>
        <source>%1
and %2 more</source>
        <translation>%1
и ещё %2</translation>
    </message>
    <message>
        <source>No marks are selected.</source>
        <translation>Метки не выделены.</translation>
    </message>
    <message>
        <source>Nothing was pasted: these lines hold no position:
%1</source>
        <translation>Ничего не вставлено: в этих строках нет координат:
%1</translation>
    </message>
    <message>
        <source>The clipboard holds no marks.</source>
        <translation>В буфере обмена нет меток.</translation>
    </message>
    <message>
        <source>The clipboard&apos;s marks are damaged.</source>
        <translation>Метки в буфере обмена повреждены.</translation>
    </message>
    <message>
        <source>The marks of this catalogue are read-only.</source>
        <translation>Метки этого каталога доступны только для чтения.</translation>
    </message>
    <message>
        <source>There is no category to paste into.</source>
        <translation>Нет категории, в которую можно вставить.</translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation>строка %1: %2</translation>
    </message>
</context>
<context>
    <name>ProgressDialog</name>
    <message>
        <source>Please wait...</source>
        <translation>Подождите...</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>The tile address must be an http or https address.</source>
        <translation>Адрес плиток должен быть адресом http или https.</translation>
    </message>
    <message>
        <source>The classic map key may hold only printable ASCII without &quot; &lt; &gt; &amp;.</source>
        <translation>Ключ классической карты может содержать только печатные символы ASCII без &quot; &lt; &gt; &amp;.</translation>
    </message>
    <message>
        <source>The classic map script address must be an https address.</source>
        <translation>Адрес сценария классической карты должен быть адресом https.</translation>
    </message>
    <message>
        <source>The classic map site address must be an http or https address without a final /.</source>
        <translation>Адрес сайта классической карты должен быть адресом http или https без / в конце.</translation>
    </message>
    <message>
        <source>Choose the MBTiles file of the offline tiles.</source>
        <translation>Выберите файл MBTiles с плитками для работы без сети.</translation>
    </message>
    <message>
        <source>The tile cache may hold from %1 to %2 MB.</source>
        <translation>Кэш плиток может занимать от %1 до %2 МБ.</translation>
    </message>
    <message>
        <source>%1 m</source>
        <translation>%1 м</translation>
    </message>
    <message>
        <source>%1 km</source>
        <translation>%1 км</translation>
    </message>
    <message>
        <source>%1 m²</source>
        <translation>%1 м²</translation>
    </message>
    <message>
        <source>%1 ha</source>
        <translation>%1 га</translation>
    </message>
    <message>
        <source>%1 km²</source>
        <translation>%1 км²</translation>
    </message>
    <message>
        <source>Decimal Degrees</source>
        <translation>Десятичные градусы</translation>
    </message>
    <message>
        <source>Degrees and Minutes</source>
        <translation>Градусы и минуты</translation>
    </message>
    <message>
        <source>Degrees, Minutes and Seconds</source>
        <translation>Градусы, минуты и секунды</translation>
    </message>
    <message>
        <source>UTM/UPS</source>
        <translation>UTM/UPS</translation>
    </message>
    <message>
        <source>MGRS</source>
        <translation>MGRS</translation>
    </message>
    <message>
        <source>Length %1</source>
        <translation>Длина %1</translation>
    </message>
    <message>
        <source>Perimeter %1, area %2</source>
        <translation>Периметр %1, площадь %2</translation>
    </message>
    <message>
        <source>%1, bearing %2°</source>
        <translation>%1, азимут %2°</translation>
    </message>
</context>
<context>
    <name>QtDialogs</name>
    <message>
        <source>Automatic</source>
        <translation>Автоматически</translation>
    </message>
    <message>
        <source>Waypoint file &amp;encoding:</source>
        <translation>&amp;Кодировка файла путевых точек:</translation>
    </message>
</context>
<context>
    <name>orvenna::app::ChangedFilesBar</name>
    <message>
        <source>Another program changed the files of this catalogue, and this window has changes of its own.</source>
        <translation>Другая программа изменила файлы этого каталога, а в этом окне есть свои изменения.</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Перечитать</translation>
    </message>
    <message>
        <source>Read the files again, dropping this window&apos;s changes</source>
        <translation>Прочитать файлы заново, отбросив изменения этого окна</translation>
    </message>
    <message>
        <source>Merge</source>
        <translation>Объединить</translation>
    </message>
    <message>
        <source>Take the other program&apos;s changes into this window&apos;s, record by record</source>
        <translation>Добавить изменения другой программы к изменениям этого окна, запись за записью</translation>
    </message>
    <message>
        <source>Keep Mine</source>
        <translation>Оставить мои</translation>
    </message>
    <message>
        <source>Let Save write this window&apos;s tables over the other program&apos;s changes</source>
        <translation>Сохранение запишет таблицы этого окна поверх изменений другой программы</translation>
    </message>
</context>
<context>
    <name>orvenna::app::ConflictsDialog</name>
    <message>
        <source>(deleted)</source>
        <translation>(удалено)</translation>
    </message>
    <message>
        <source>(empty)</source>
        <translation>(пусто)</translation>
    </message>
    <message>
        <source>Merge Conflicts</source>
        <translation>Конфликты объединения</translation>
    </message>
    <message>
        <source>This window and the other program changed these values both. Choose which to keep:</source>
        <translation>Эти значения изменили и это окно, и другая программа. Выберите, какие оставить:</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Запись</translation>
    </message>
    <message>
        <source>Field</source>
        <translation>Поле</translation>
    </message>
    <message>
        <source>This window</source>
        <translation>Это окно</translation>
    </message>
    <message>
        <source>The files</source>
        <translation>Файлы</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Оставить</translation>
    </message>
    <message>
        <source>category %1</source>
        <translation>категория %1</translation>
    </message>
    <message>
        <source>mark %1</source>
        <translation>метка %1</translation>
    </message>
    <message>
        <source>the record (%1)</source>
        <translation>запись (%1)</translation>
    </message>
    <message>
        <source>This window&apos;s</source>
        <translation>Из этого окна</translation>
    </message>
    <message>
        <source>The files&apos;</source>
        <translation>Из файлов</translation>
    </message>
</context>
<context>
    <name>orvenna::app::DetailsPane</name>
    <message>
        <source>(mixed)</source>
        <translation>(разные)</translation>
    </message>
    <message numerus="yes">
        <source>%n marks selected</source>
        <translation>
            <numerusform>выделена %n метка</numerusform>
            <numerusform>выделены %n метки</numerusform>
            <numerusform>выделено %n меток</numerusform>
        </translation>
    </message>
    <message>
        <source>Point</source>
        <translation>Точка</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Линия</translation>
    </message>
    <message>
        <source>Polygon</source>
        <translation>Многоугольник</translation>
    </message>
    <message>
        <source>No points</source>
        <translation>Нет точек</translation>
    </message>
    <message>
        <source>&amp;Name</source>
        <translation>&amp;Название</translation>
    </message>
    <message>
        <source>&amp;Icon</source>
        <translation>&amp;Значок</translation>
    </message>
    <message>
        <source>&amp;Description</source>
        <translation>&amp;Описание</translation>
    </message>
    <message>
        <source>&amp;Visible</source>
        <translation>&amp;Видима</translation>
    </message>
    <message>
        <source>Scales</source>
        <translation>Масштабы</translation>
    </message>
    <message>
        <source>&amp;Line colour</source>
        <translation>Цвет &amp;линии</translation>
    </message>
    <message>
        <source>&amp;Fill colour</source>
        <translation>Цвет за&amp;ливки</translation>
    </message>
    <message>
        <source>Longitude</source>
        <translation>Долгота</translation>
    </message>
    <message>
        <source>Latitude</source>
        <translation>Широта</translation>
    </message>
    <message>
        <source>Add a point after the selected one (Insert)</source>
        <translation>Добавить точку после выбранной (Insert)</translation>
    </message>
    <message>
        <source>Remove the selected point (Delete)</source>
        <translation>Удалить выбранную точку (Delete)</translation>
    </message>
    <message>
        <source>Move the point up (Ctrl+Up)</source>
        <translation>Переместить точку вверх (Ctrl+Up)</translation>
    </message>
    <message>
        <source>Move the point down (Ctrl+Down)</source>
        <translation>Переместить точку вниз (Ctrl+Down)</translation>
    </message>
    <message>
        <source>Line colour</source>
        <translation>Цвет линии</translation>
    </message>
    <message>
        <source>Fill colour</source>
        <translation>Цвет заливки</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(нет)</translation>
    </message>
    <message>
        <source>%1 (not in the icon library)</source>
        <translation>%1 (нет в библиотеке значков)</translation>
    </message>
    <message numerus="yes">
        <source>%1, %n point</source>
        <translation>
            <numerusform>%1, %n точка</numerusform>
            <numerusform>%1, %n точки</numerusform>
            <numerusform>%1, %n точек</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1, %n points</source>
        <translation>
            <numerusform>%1, %n точка</numerusform>
            <numerusform>%1, %n точки</numerusform>
            <numerusform>%1, %n точек</numerusform>
        </translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a scale: a scale is a whole number.</source>
        <translation>«%1» — не масштаб: масштаб — целое число.</translation>
    </message>
    <message>
        <source>A scale cannot be negative: %1.</source>
        <translation>Масштаб не может быть отрицательным: %1.</translation>
    </message>
    <message>
        <source>A scale of %1 is too large: the largest is %2.</source>
        <translation>Масштаб %1 слишком велик: наибольший — %2.</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Положение</translation>
    </message>
</context>
<context>
    <name>orvenna::app::FindBar</name>
    <message>
        <source>every kind</source>
        <translation>все виды</translation>
    </message>
    <message>
        <source>points</source>
        <translation>точки</translation>
    </message>
    <message>
        <source>lines</source>
        <translation>линии</translation>
    </message>
    <message>
        <source>polygons</source>
        <translation>многоугольники</translation>
    </message>
    <message>
        <source>visible or not</source>
        <translation>видимые и скрытые</translation>
    </message>
    <message>
        <source>visible</source>
        <translation>видимые</translation>
    </message>
    <message>
        <source>not visible</source>
        <translation>скрытые</translation>
    </message>
    <message>
        <source>in the map&apos;s &amp;view</source>
        <translation>в &amp;окне карты</translation>
    </message>
    <message>
        <source>Only the marks in the part of the map the map panel shows</source>
        <translation>Только метки в той части карты, которую показывает панель карты</translation>
    </message>
    <message>
        <source>any icon</source>
        <translation>любой значок</translation>
    </message>
    <message>
        <source>F&amp;ind:</source>
        <translation>&amp;Найти:</translation>
    </message>
    <message>
        <source>name or description</source>
        <translation>название или описание</translation>
    </message>
    <message>
        <source>in all &amp;categories</source>
        <translation>во всех &amp;категориях</translation>
    </message>
    <message>
        <source>Close the find bar (Esc)</source>
        <translation>Закрыть панель поиска (Esc)</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Категория</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Название</translation>
    </message>
    <message numerus="yes">
        <source>%n found</source>
        <translation>
            <numerusform>найдено: %n</numerusform>
            <numerusform>найдено: %n</numerusform>
            <numerusform>найдено: %n</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>orvenna::app::GoToDialog</name>
    <message>
        <source>Go To</source>
        <translation>Перейти</translation>
    </message>
    <message>
        <source>&amp;Coordinates (degrees, UTM or MGRS):</source>
        <translation>&amp;Координаты (градусы, UTM или MGRS):</translation>
    </message>
</context>
<context>
    <name>orvenna::app::MapPanel</name>
    <message>
        <source>Double-click a mark to show it on the map.</source>
        <translation>Дважды щёлкните метку, чтобы показать её на карте.</translation>
    </message>
    <message>
        <source>No mark to show: pick a mark in the marks grid.</source>
        <translation>Нет метки для показа: выберите метку в таблице меток.</translation>
    </message>
    <message>
        <source>This mark has no points to show.</source>
        <translation>У этой метки нет точек для показа.</translation>
    </message>
    <message>
        <source>The map tiles are unavailable; the marks are drawn without them.</source>
        <translation>Плитки карты недоступны; метки нарисованы без них.</translation>
    </message>
    <message>
        <source>Other marks</source>
        <translation>Другие метки</translation>
    </message>
    <message>
        <source>All categories</source>
        <translation>Все категории</translation>
    </message>
    <message>
        <source>Zoom to selection</source>
        <translation>Показать выделенные</translation>
    </message>
    <message>
        <source>Zoom to category</source>
        <translation>Показать категорию</translation>
    </message>
    <message>
        <source>New Point Here</source>
        <translation>Новая точка здесь</translation>
    </message>
    <message>
        <source>New Line From Here</source>
        <translation>Новая линия отсюда</translation>
    </message>
    <message>
        <source>New Polygon From Here</source>
        <translation>Новый многоугольник отсюда</translation>
    </message>
    <message>
        <source>Remove Point</source>
        <translation>Удалить точку</translation>
    </message>
    <message>
        <source>Lasso Select</source>
        <translation>Выбрать лассо</translation>
    </message>
    <message>
        <source>A line keeps at least two points and a polygon three: this point stays.</source>
        <translation>У линии остаётся не меньше двух точек, у многоугольника — трёх: эта точка остаётся.</translation>
    </message>
    <message>
        <source>The marks of this catalogue are read-only: the map cannot change them.</source>
        <translation>Метки этого каталога только для чтения: на карте их изменить нельзя.</translation>
    </message>
    <message>
        <source>The find bar hides this mark: clear the find text to change the mark on the map.</source>
        <translation>Строка поиска скрывает эту метку: очистите текст поиска, чтобы изменить метку на карте.</translation>
    </message>
    <message>
        <source>Ruler</source>
        <translation>Линейка</translation>
    </message>
    <message>
        <source>Click where the ruler starts.</source>
        <translation>Щёлкните там, где линейка начинается.</translation>
    </message>
    <message>
        <source>Click where it ends; Esc puts it away.</source>
        <translation>Щёлкните там, где она кончается; Esc убирает её.</translation>
    </message>
    <message>
        <source>Go To...</source>
        <translation>Перейти...</translation>
    </message>
</context>
<context>
    <name>orvenna::app::MapSettingsDialog</name>
    <message>
        <source>Map Settings</source>
        <translation>Настройки карты</translation>
    </message>
    <message>
        <source>Map with tiles</source>
        <translation>Карта из плиток</translation>
    </message>
    <message>
        <source>Classic web map</source>
        <translation>Классическая веб-карта</translation>
    </message>
    <message>
        <source>Map:</source>
        <translation>Карта:</translation>
    </message>
    <message>
        <source>Tile address:</source>
        <translation>Адрес плиток:</translation>
    </message>
    <message>
        <source>Tile attribution:</source>
        <translation>Подпись плиток:</translation>
    </message>
    <message>
        <source>Classic map key:</source>
        <translation>Ключ классической карты:</translation>
    </message>
    <message>
        <source>Classic script address:</source>
        <translation>Адрес сценария классической карты:</translation>
    </message>
    <message>
        <source>Classic site address:</source>
        <translation>Адрес сайта классической карты:</translation>
    </message>
    <message>
        <source>From the tile address</source>
        <translation>По адресу плиток</translation>
    </message>
    <message>
        <source>From an MBTiles file</source>
        <translation>Из файла MBTiles</translation>
    </message>
    <message>
        <source>Tiles:</source>
        <translation>Плитки:</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Обзор...</translation>
    </message>
    <message>
        <source>MBTiles File</source>
        <translation>Файл MBTiles</translation>
    </message>
    <message>
        <source>MBTiles files (*.mbtiles)</source>
        <translation>Файлы MBTiles (*.mbtiles)</translation>
    </message>
    <message>
        <source>MBTiles file:</source>
        <translation>Файл MBTiles:</translation>
    </message>
    <message>
        <source> MB</source>
        <translation> МБ</translation>
    </message>
    <message>
        <source>Tile cache size:</source>
        <translation>Размер кэша плиток:</translation>
    </message>
    <message>
        <source>Coordinates:</source>
        <translation>Координаты:</translation>
    </message>
</context>
<context>
    <name>orvenna::app::TwinsDialog</name>
    <message>
        <source>Find Duplicates</source>
        <translation>Поиск дубликатов</translation>
    </message>
    <message>
        <source> m</source>
        <translation> м</translation>
    </message>
    <message>
        <source>&amp;Within:</source>
        <translation>&amp;Не дальше:</translation>
    </message>
    <message>
        <source>This category</source>
        <translation>Эта категория</translation>
    </message>
    <message>
        <source>All categories</source>
        <translation>Все категории</translation>
    </message>
    <message>
        <source>&amp;Look in:</source>
        <translation>&amp;Искать в:</translation>
    </message>
    <message>
        <source>&amp;Find</source>
        <translation>&amp;Найти</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Метка</translation>
    </message>
    <message>
        <source>Twin</source>
        <translation>Двойник</translation>
    </message>
    <message>
        <source>Distance</source>
        <translation>Расстояние</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Категория</translation>
    </message>
    <message>
        <source>&amp;Go to Mark</source>
        <translation>&amp;К метке</translation>
    </message>
    <message>
        <source>Go to &amp;Twin</source>
        <translation>К &amp;двойнику</translation>
    </message>
    <message>
        <source>&amp;Merge</source>
        <translation>&amp;Объединить</translation>
    </message>
    <message>
        <source>&amp;Delete Twin</source>
        <translation>&amp;Удалить двойника</translation>
    </message>
    <message>
        <source>%1 m</source>
        <translation>%1 м</translation>
    </message>
    <message>
        <source>, the nearest of more</source>
        <translation>, ближайшие из большего числа</translation>
    </message>
    <message numerus="yes">
        <source>%n pair</source>
        <translation>
            <numerusform>%n пара</numerusform>
            <numerusform>%n пары</numerusform>
            <numerusform>%n пар</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n pairs</source>
        <translation>
            <numerusform>%n пара</numerusform>
            <numerusform>%n пары</numerusform>
            <numerusform>%n пар</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>orvenna::app::TfrmMain</name>
    <message>
        <source>Find Duplicates...</source>
        <translation>Найти дубликаты...</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Загрузить</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>Reindex</source>
        <translation>Перенумеровать</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Новый</translation>
    </message>
    <message>
        <source>Show Google</source>
        <translation>Показать Google</translation>
    </message>
    <message>
        <source>Export To %1</source>
        <translation>Экспорт в %1</translation>
    </message>
    <message>
        <source>Saved %1 and %2 in %3</source>
        <translation>Сохранены %1 и %2 в %3</translation>
    </message>
    <message>
        <source>Renumbered the marks from 0; Save writes them</source>
        <translation>Метки перенумерованы с 0; «Сохранить» запишет их</translation>
    </message>
    <message>
        <source>Hide &amp;Google</source>
        <translation>Скрыть &amp;Google</translation>
    </message>
    <message>
        <source>Show &amp;Google</source>
        <translation>Показать &amp;Google</translation>
    </message>
    <message>
        <source>Wrote %1: %2 marks</source>
        <translation>Записан %1: меток: %2</translation>
    </message>
    <message>
        <source>, %1 skipped (no points)</source>
        <translation>, пропущено: %1 (нет точек)</translation>
    </message>
    <message>
        <source>, %1 skipped (off the earth)</source>
        <translation>, пропущено: %1 (вне земного шара)</translation>
    </message>
    <message>
        <source>These marks have no points and were not exported:</source>
        <translation>У этих меток нет точек, и они не экспортированы:</translation>
    </message>
    <message>
        <source>These marks have texts longer than the format holds and were exported with them cut:</source>
        <translation>У этих меток тексты длиннее, чем вмещает формат, и они экспортированы с обрезанными текстами:</translation>
    </message>
    <message>
        <source>These marks have coordinates that are not finite or lie outside latitude -90..90, longitude -180..180 and were not exported:</source>
        <translation>Координаты этих меток не конечны или лежат вне широты -90..90, долготы -180..180, и они не экспортированы:</translation>
    </message>
    <message>
        <source>&amp;Load</source>
        <translation>&amp;Загрузить</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Сохранить</translation>
    </message>
    <message>
        <source>&amp;Reindex</source>
        <translation>&amp;Перенумеровать</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Новый</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Отменить</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Повторить</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Выделить &amp;все</translation>
    </message>
    <message>
        <source>No project open</source>
        <translation>Проект не открыт</translation>
    </message>
    <message numerus="yes">
        <source>%n category</source>
        <translation>
            <numerusform>%n категория</numerusform>
            <numerusform>%n категории</numerusform>
            <numerusform>%n категорий</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n categories</source>
        <translation>
            <numerusform>%n категория</numerusform>
            <numerusform>%n категории</numerusform>
            <numerusform>%n категорий</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n mark</source>
        <translation>
            <numerusform>%n метка</numerusform>
            <numerusform>%n метки</numerusform>
            <numerusform>%n меток</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n marks</source>
        <translation>
            <numerusform>%n метка</numerusform>
            <numerusform>%n метки</numerusform>
            <numerusform>%n меток</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 in category</source>
        <translation>в категории: %1</translation>
    </message>
    <message>
        <source>%1 selected</source>
        <translation>выбрано: %1</translation>
    </message>
    <message numerus="yes">
        <source>Delete the category and its %n mark?</source>
        <translation>
            <numerusform>Удалить категорию и её %n метку?</numerusform>
            <numerusform>Удалить категорию и её %n метки?</numerusform>
            <numerusform>Удалить категорию и её %n меток?</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Delete the category and its %n marks?</source>
        <translation>
            <numerusform>Удалить категорию и её %n метку?</numerusform>
            <numerusform>Удалить категорию и её %n метки?</numerusform>
            <numerusform>Удалить категорию и её %n меток?</numerusform>
        </translation>
    </message>
    <message>
        <source>Import...</source>
        <translation>Импорт...</translation>
    </message>
    <message numerus="yes">
        <source>Imported %n mark</source>
        <translation>
            <numerusform>Импортирована %n метка</numerusform>
            <numerusform>Импортированы %n метки</numerusform>
            <numerusform>Импортировано %n меток</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %n marks</source>
        <translation>
            <numerusform>Импортирована %n метка</numerusform>
            <numerusform>Импортированы %n метки</numerusform>
            <numerusform>Импортировано %n меток</numerusform>
        </translation>
    </message>
    <message>
        <source>Imported with warnings:</source>
        <translation>Импортировано с предупреждениями:</translation>
    </message>
    <message>
        <source>&amp;Find</source>
        <translation>&amp;Найти</translation>
    </message>
    <message numerus="yes">
        <source>... and %n more</source>
        <translation>
            <numerusform>... и ещё %n</numerusform>
            <numerusform>... и ещё %n</numerusform>
            <numerusform>... и ещё %n</numerusform>
        </translation>
    </message>
    <message>
        <source>&amp;Map Settings...</source>
        <translation>Настройки &amp;карты...</translation>
    </message>
    <message>
        <source>Open...</source>
        <translation>Открыть...</translation>
    </message>
    <message>
        <source>Recent</source>
        <translation>Недавние</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Выделить все</translation>
    </message>
    <message>
        <source>Move to Category</source>
        <translation>Переместить в категорию</translation>
    </message>
    <message>
        <source>Show on Map</source>
        <translation>Показать на карте</translation>
    </message>
    <message>
        <source>No folders opened yet</source>
        <translation>Папки ещё не открывались</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>&amp;Открыть...</translation>
    </message>
    <message>
        <source>R&amp;ecent</source>
        <translation>Н&amp;едавние</translation>
    </message>
    <message>
        <source>Read the files again: another program changed them</source>
        <translation>Файлы прочитаны заново: их изменила другая программа</translation>
    </message>
    <message>
        <source>Read the files again; this window&apos;s changes were dropped</source>
        <translation>Файлы прочитаны заново; изменения этого окна отброшены</translation>
    </message>
    <message>
        <source>Merged the other program&apos;s changes with this window&apos;s; Save writes them</source>
        <translation>Изменения другой программы объединены с изменениями этого окна; «Сохранить» запишет их</translation>
    </message>
    <message>
        <source>Save writes this window&apos;s tables over the other program&apos;s changes</source>
        <translation>«Сохранить» запишет таблицы этого окна поверх изменений другой программы</translation>
    </message>
    <message>
        <source>&amp;Go To...</source>
        <translation>&amp;Перейти...</translation>
    </message>
    <message>
        <source>Go To needs the map with tiles: the classic web map shows one mark.</source>
        <translation>Переходу нужна карта с плитками: классическая веб-карта показывает одну метку.</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Правка</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Вы&amp;резать</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копировать</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>Вст&amp;авить</translation>
    </message>
    <message>
        <source>&amp;Duplicate</source>
        <translation>&amp;Дублировать</translation>
    </message>
    <message numerus="yes">
        <source>Copied %n mark</source>
        <translation>
            <numerusform>Скопирована %n метка</numerusform>
            <numerusform>Скопированы %n метки</numerusform>
            <numerusform>Скопировано %n меток</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Copied %n marks</source>
        <translation>
            <numerusform>Скопирована %n метка</numerusform>
            <numerusform>Скопированы %n метки</numerusform>
            <numerusform>Скопировано %n меток</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Cut %n mark</source>
        <translation>
            <numerusform>Вырезана %n метка</numerusform>
            <numerusform>Вырезаны %n метки</numerusform>
            <numerusform>Вырезано %n меток</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Cut %n marks</source>
        <translation>
            <numerusform>Вырезана %n метка</numerusform>
            <numerusform>Вырезаны %n метки</numerusform>
            <numerusform>Вырезано %n меток</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Pasted %n mark</source>
        <translation>
            <numerusform>Вставлена %n метка</numerusform>
            <numerusform>Вставлены %n метки</numerusform>
            <numerusform>Вставлено %n меток</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Pasted %n marks</source>
        <translation>
            <numerusform>Вставлена %n метка</numerusform>
            <numerusform>Вставлены %n метки</numerusform>
            <numerusform>Вставлено %n меток</numerusform>
        </translation>
    </message>
    <message>
        <source>Pasted with warnings:</source>
        <translation>Вставлено с предупреждениями:</translation>
    </message>
    <message numerus="yes">
        <source>Duplicated %n mark</source>
        <translation>
            <numerusform>Продублирована %n метка</numerusform>
            <numerusform>Продублированы %n метки</numerusform>
            <numerusform>Продублировано %n меток</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Duplicated %n marks</source>
        <translation>
            <numerusform>Продублирована %n метка</numerusform>
            <numerusform>Продублированы %n метки</numerusform>
            <numerusform>Продублировано %n меток</numerusform>
        </translation>
    </message>
</context>
</TS>
