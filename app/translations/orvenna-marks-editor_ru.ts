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
        <source>Cannot open file "%1". %2</source>
        <translation>Не удаётся открыть файл «%1». %2</translation>
    </message>
    <message>
        <source>Cannot create file "%1". %2</source>
        <translation>Не удаётся создать файл «%1». %2</translation>
    </message>
    <message>
        <source>Cannot create folder "%1". %2</source>
        <translation>Не удаётся создать папку «%1». %2</translation>
    </message>
    <message>
        <source>Cannot save into "%1": the project did not open completely. Open it again first.</source>
        <translation>Не удаётся сохранить в «%1»: проект открылся не полностью. Сначала откройте его заново.</translation>
    </message>
    <message>
        <source>Cannot load icon "%1". %2</source>
        <translation>Не удаётся загрузить значок «%1». %2</translation>
    </message>
    <message>
        <source>Cannot encode icon. %1</source>
        <translation>Не удаётся закодировать значок. %1</translation>
    </message>
    <message>
        <source>No such file or directory.</source>
        <translation>Нет такого файла или каталога.</translation>
    </message>
    <message>
        <source>Permission denied.</source>
        <translation>Отказано в доступе.</translation>
    </message>
    <message>
        <source>Is a directory.</source>
        <translation>Это каталог.</translation>
    </message>
    <message>
        <source>Not a directory.</source>
        <translation>Это не каталог.</translation>
    </message>
    <message>
        <source>No space left on device.</source>
        <translation>На устройстве не осталось места.</translation>
    </message>
    <message>
        <source>Read-only file system.</source>
        <translation>Файловая система только для чтения.</translation>
    </message>
    <message>
        <source>File too large.</source>
        <translation>Файл слишком велик.</translation>
    </message>
    <message>
        <source>Image too large.</source>
        <translation>Изображение слишком велико.</translation>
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
        <source>The marks datapacket has no %1 element.</source>
        <translation>В пакете данных меток нет элемента %1.</translation>
    </message>
    <message>
        <source>The marks datapacket is too large to renumber.</source>
        <translation>Пакет данных меток слишком велик для перенумерации.</translation>
    </message>
    <message>
        <source>The renumbered marks could not be written as text.</source>
        <translation>Перенумерованные метки не удалось записать как текст.</translation>
    </message>
    <message>
        <source>Field '%1' not found.</source>
        <translation>Поле «%1» не найдено.</translation>
    </message>
    <message>
        <source>Field '%1' cannot be modified.</source>
        <translation>Поле «%1» нельзя изменить.</translation>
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
        <source>Invalid value for field '%1'.</source>
        <translation>Недопустимое значение поля «%1».</translation>
    </message>
    <message>
        <source>Cannot perform this operation on a closed dataset.</source>
        <translation>Эту операцию нельзя выполнить над закрытым набором данных.</translation>
    </message>
    <message>
        <source>Cannot perform this operation on an empty dataset.</source>
        <translation>Эту операцию нельзя выполнить над пустым набором данных.</translation>
    </message>
    <message>
        <source>Cannot undo while a record is being edited.</source>
        <translation>Нельзя отменить, пока запись редактируется.</translation>
    </message>
    <message>
        <source>Cannot redo while a record is being edited.</source>
        <translation>Нельзя повторить, пока запись редактируется.</translation>
    </message>
    <message>
        <source>Invalid data packet.</source>
        <translation>Неверный пакет данных.</translation>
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
        <source>'%1' is not a valid integer value for field '%2'.</source>
        <translation>«%1» — недопустимое целое значение для поля «%2».</translation>
    </message>
    <message>
        <source>'%1' is not a valid boolean value for field '%2'.</source>
        <translation>«%1» — недопустимое логическое значение для поля «%2».</translation>
    </message>
    <message>
        <source>%1 is not a valid value for field '%2'.</source>
        <translation>%1 — недопустимое значение для поля «%2».</translation>
    </message>
</context>
<context>
    <name>orvenna::app::TfrmMain</name>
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
        <source>These marks have no points and were not exported:</source>
        <translation>У этих меток нет точек, и они не экспортированы:</translation>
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
        <translation><numerusform>%n категория</numerusform><numerusform>%n категории</numerusform><numerusform>%n категорий</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n categories</source>
        <translation><numerusform>%n категория</numerusform><numerusform>%n категории</numerusform><numerusform>%n категорий</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n mark</source>
        <translation><numerusform>%n метка</numerusform><numerusform>%n метки</numerusform><numerusform>%n меток</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>%n marks</source>
        <translation><numerusform>%n метка</numerusform><numerusform>%n метки</numerusform><numerusform>%n меток</numerusform></translation>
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
        <translation><numerusform>Удалить категорию и её %n метку?</numerusform><numerusform>Удалить категорию и её %n метки?</numerusform><numerusform>Удалить категорию и её %n меток?</numerusform></translation>
    </message>
    <message numerus="yes">
        <source>Delete the category and its %n marks?</source>
        <translation><numerusform>Удалить категорию и её %n метку?</numerusform><numerusform>Удалить категорию и её %n метки?</numerusform><numerusform>Удалить категорию и её %n меток?</numerusform></translation>
    </message>
</context>
</TS>
