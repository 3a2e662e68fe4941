#pragma once
// The texts of the markup faults, as the logs and the printer's callers show them.

#include <string_view>

namespace printer::parser::messages {

// A block still open at the end of its line.
inline constexpr std::string_view kUnclosedBlock = "Не закрытая директива форматирования";
// Two blocks, the first not at column 1.
inline constexpr std::string_view kFirstBlockNotAtStart = "Первый блок директив форматирования должен быть в начале строки";
inline constexpr std::string_view kTooManyBlocks = "В строке не может быть более двух блоков директив форматирования";
// Followed by LEFT, CENTER or RIGHT and "'".
inline constexpr std::string_view kAlignmentAlreadySetPrefix = "В текущем блоке директив уже указано выравнивание '";
inline constexpr std::string_view kBarcodeAlreadySet = "В текущем блоке директив уже есть штрих-код";
inline constexpr std::string_view kUnexpectedOpenBracket = "Неожиданный символ '['";
inline constexpr std::string_view kUnexpectedCloseBracket = "Неожиданный символ ']'";
// Followed by the letter and "'".
inline constexpr std::string_view kUnknownDirectivePrefix = "Не известная директива форматирования '";
inline constexpr std::string_view kBarcodeTypeMissing = "Тип штрих-кода не указан или записан с ошибкой";
// Followed by the type text and "'".
inline constexpr std::string_view kUnknownBarcodeTypePrefix = "Не известный тип штрих-кода '";
inline constexpr std::string_view kRightAfterLeftOnly = "Выравнивание по правому краю в середине строки допускается, только если первая часть строки выровнена по левому краю";
inline constexpr std::string_view kMidLineOnlyRight = "В середине строки допускается только выравнивание по правому краю";
inline constexpr std::string_view kFontAtLineStartOnly = "Директивы, задающие параметры шрифта, должны быть в начале строки";

// Barcode data of a linear barcode longer than the printer's length byte can carry.
inline constexpr std::string_view kBarcodeTooLong = "Данные штрих-кода длиннее 255 байт";

// Head of the trace record that shows the tokens of a rejected line.
inline constexpr std::string_view kFaultyLineTrace = "Строка с ошибкой: ";

}  // namespace printer::parser::messages
