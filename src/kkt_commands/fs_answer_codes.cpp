/*
 * Maps the fiscal drive's answer codes to their texts and tells success codes apart from the rest.
 * There are two tables: one for the codes of normal replies and one for the codes that come with
 * reply class 4. The same value, such as 0x23, has an entry in each, so the caller picks the table
 * by reply class.
 */
#include "kkt_commands/fs_answer_codes.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>

namespace kkt_commands {

namespace {

using Entry = std::pair<std::uint8_t, std::string_view>;

// The codes are sparse, so a code between two entries, such as 0x0f, has no message.
constexpr std::array<Entry, 31> kAnswerCodes = {{
    {0x01, "Неизвестная команда, неверный формат посылки или неизвестные параметры"},
    {0x02, "Неверное состояние ФН"},
    {0x03, "Ошибка ФН"},
    {0x04, "Ошибка КС"},
    {0x05, "Закончен срок эксплуатации ФН"},
    {0x06, "Архив ФН переполнен"},
    {0x07, "Неверные дата и/или время"},
    {0x08, "Нет запрошенных данных"},
    {0x09, "Некорректное значение параметра"},
    {0x0a, "Некорректная команда"},
    {0x0b, "Неразрешенные реквизиты"},
    {0x0c, "Дублирование данных"},
    {0x0d, "Отсутствуют данные, необходимые для корректного учета в ФН"},
    {0x0e, "Количество позиций в документе, превысило допустимый предел"},
    {0x10, "Превышение размеров TLV данных"},
    {0x11, "Нет транспортного соединения"},
    {0x12, "Исчерпан ресурс КС"},
    {0x14, "Исчерпан ресурс хранения"},
    {0x15, "Превышено время ожидания передачи"},
    {0x16, "Продолжительность смены более 24 часов"},
    {0x17, "Неверная разница во времени между 2 операциями"},
    {0x18, "Некорректный реквизит, переданный ККТ в ФН"},
    {0x19, "Некорректный реквизит с признаком продажи подакцизного товара"},
    {0x23, "Отрицательный ответ сервиса обновления ключей проверки КМ"},
    {0x24, "Неизвестный ответ сервиса обновления ключей проверки кодов проверки"},
    {0x32, "Запрещена работа с маркированным товарами"},
    {0x33, "Неверная последовательность команд группы Bx"},
    {0x34, "Работа с маркированными товарами временно заблокирована"},
    {0x35, "Переполнена таблица проверки кодов маркировки"},
    {0x3c, "В блоке TLV отсутствуют необходимые реквизиты"},
    {0x3e, "В реквизите 2007 содержится КМ, который ранее не проверялся в ФН"},
}};

constexpr std::array<Entry, 3> kLinkCodes = {{
    {0x21, "таймаут ответа ФН"},
    {0x22, "ошибка контрольной суммы ответа ФН"},
    {0x23, "ошибка длины ответа ФН"},
}};

constexpr std::string_view kOtherLinkError = "другая ошибка";

// A linear search on the code; the first matching entry wins.
std::optional<std::string_view> find(std::span<const Entry> table, std::uint8_t code) {
    const auto it = std::ranges::find(table, code, &Entry::first);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

}  // namespace

// Bit 7 is masked off first, so 0xA0 and 0x20 both count as success.
bool is_fs_success(std::uint8_t code) {
    const auto masked = code & 0x7F;
    return masked == 0x00 || masked == 0x20 || masked == 0x30;
}

// The code is used as passed, without masking, so 0x82 finds no entry; callers clear bit 7 first.
std::optional<std::string_view> fs_answer_code_message(std::uint8_t code) { return find(kAnswerCodes, code); }

// Any code outside the link table, including 0x00, reads as the generic text.
std::string_view fs_link_message(std::uint8_t code) { return find(kLinkCodes, code).value_or(kOtherLinkError); }

}  // namespace kkt_commands
