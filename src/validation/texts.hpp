/*
 * The `text` namespace holds whole messages, and the `name` namespace holds the field names and
 * path prefixes put into their placeholders. A placeholder written straight before a word, as in
 * "{}Признак агента", takes a path prefix that ends in a dot, giving "Предмет расчёта 1.Признак
 * агента". Doubled braces "{{" and "}}" are fmt escapes and print as single braces. The tests
 * compare these texts whole, so a changed letter or space changes what the checks return.
 */
#pragma once
// The Russian texts of validation: messages (fmt format strings, "{}" where a field name, path
// or number goes) and the requisite names that messages quote. Clients match these texts, so
// each is kept letter for letter, oddities included: the Latin "C" that begins the cost name of
// the required-field message (kSumRequired), "расчета" beside "расчёта", and messages that end
// without a full stop.
// clang-format off

#include <string_view>

namespace validation::text {

// The placeholder takes the INN's field name, e.g. 'ИНН кассира' gives "ИНН (поле 'ИНН кассира')
// не может начинаться с двух нулей." in the step 18 test.
inline constexpr std::string_view kInnLength = "ИНН (поле '{}') должен содержать 10 или 12 цифр.";
inline constexpr std::string_view kInnTwoZeros = "ИНН (поле '{}') не может начинаться с двух нулей.";
inline constexpr std::string_view kInnChecksum = "ИНН (поле '{}') не прошел проверку контрольной суммы.";
// No placeholder: the registration number is the only field these two messages can refer to.
inline constexpr std::string_view kRegNumberLength = "Регистрационный номер ККТ должен содержать 16 цифр.";
inline constexpr std::string_view kRegNumberChecksum = "Регистрационный номер ККТ не прошел проверку контрольной суммы.";
// Carries two values, in the wording's order: the number as passed, then the computed one.
inline constexpr std::string_view kRegNumberChecksumLog = "Регистрационный номер ККТ не прошел проверку контрольной суммы. Переданный {}, рассчитанный: {}";
// Field name, then the limit, e.g. 'Кассир' and 64 give "...(до 64 символов)."; the limit shown is
// the largest accepted length, so 65 fails.
inline constexpr std::string_view kLengthMax = "Длина поля '{}' превышает максимальную (до {} символов).";
inline constexpr std::string_view kLengthExact = "Длина поля '{}' должна составлять {} символов.";
// The upper bound is written into the text. The tests expect it both for a VAT total of
// 1000000000001 and for a cash sum of 2^64 − 1.
inline constexpr std::string_view kRange = "Значение поля '{}' должно быть в диапазоне от 0 до 1000000000000.";
// Three placeholders: the field name and the lowest and highest allowed element.
inline constexpr std::string_view kArrayItemsRange = "Элементы массива поля '{}' должны быть в диапазоне от {} до {}.";
inline constexpr std::string_view kArrayItemLength = "Длина элемента массива поля '{}' превышает максимальную (до 19 символов).";
// The field name and the element's index go into "{}[{}]", and "{{Ц}}" prints as the literal
// "{Ц}".
inline constexpr std::string_view kPhoneFormat = "Значение поля '{}[{}]' должно содержать номер телефона в формате +{{Ц}}.";
inline constexpr std::string_view kPhoneLength = "Длина поля '{}[{}]' превышает максимальную (до 19 символов).";
inline constexpr std::string_view kDigitsUpTo = "Поле '{}' должно содержать до {} цифр.";
// The third placeholder sits right after "цифр" and before the full stop, so it can only add a
// word ending or nothing.
inline constexpr std::string_view kExactDigits = "Поле '{}' должно содержать {} цифр{}.";
inline constexpr std::string_view kThreeDigits = "Поле '{}' должно содержать 3 цифры.";
inline constexpr std::string_view kPhoneOrEmailLength = "Длина поля 'Телефон или электронный адрес покупателя' превышает максимальную (до 64 символов).";
inline constexpr std::string_view kPhoneOrEmailFormat = "Поле 'Телефон или электронный адрес покупателя' должно содержать номер телефона или email.";
// The doubled braces print as "{С}@{С}". The tests expect this text both for "shop@" and for any
// sender e-mail of the wrong form.
inline constexpr std::string_view kSellerEmailFormat = "Поле 'Адрес электронной почты отправителя чека' должно содержать адрес электронной почты в формате {{С}}@{{С}} или значение 'none'.";
// Requires the time part: a date alone, such as "2024-01-01", gets this message in the step 27
// test.
inline constexpr std::string_view kIsoDateTime = "Значение поля '{}' не является датой и временем в формате ISO 8601 'YYYY-MM-DDThh:mm:ss'.";
inline constexpr std::string_view kDate = "Поле '{}' должно содержать дату в формате 'YYYY-MM-DD'";
inline constexpr std::string_view kBase64Format = "Поле '{}' должно содержать данные в формате BASE64.";
inline constexpr std::string_view kBase64Length = "Поле '{}' должно содержать до 32 байт в формате BASE64.";
// Field name, then the rejected value, after a dash.
inline constexpr std::string_view kAllowedValues = "Недопустимое значение поля '{}' - {}.";
// The lowest and highest digit counts fill the two placeholders.
inline constexpr std::string_view kBarcodeDigits = "Поле 'Значение штрихкода' должно содержать от {} до {} цифр";
inline constexpr std::string_view kRepeatedRequisite = "Реквизит '{}' уже содержится в чеке.";
inline constexpr std::string_view kRequired = "Отсутствует обязательное поле '{}'.";
// The field name and both bounds; the tests expect 1 to 4 for the operation type, 0 to 5 for the
// tax system and 0 to 1 for the correction type.
inline constexpr std::string_view kEnumRange = "Значение поля '{}' должно быть в диапазоне от {} до {}.";
inline constexpr std::string_view kPositive = "Значение поля '{}' должно быть положительным.";
inline constexpr std::string_view kTaxNotRegistered = "Выбранная СНО не фискализирована.";
// Appears together with kItemsSumMismatch when only the receipt total is wrong (151 against 150),
// as the step 34 test shows.
inline constexpr std::string_view kPaymentsMismatch = "Сумма значений реквизитов 'сумма по чеку (БСО) наличными', 'сумма по чеку (БСО) безналичными', 'сумма по чеку (БСО) предоплатой (зачетом аванса)', 'сумма по чеку (БСО) постоплатой (в кредит)' и 'сумма по чеку (БСО) встречным предоставлением' должна быть равна значению реквизита 'сумма расчета, указанного в чеке (БСО)'.";
// Emitted once for a document with none of the six totals. A total present with value 0 counts as
// given.
inline constexpr std::string_view kNoVatTotals = "Документ должен содержать не менее одного из следующих реквизитов: 'сумма НДС чека по ставке 20%', 'сумма НДС чека по ставке 10%', 'сумма расчета по чеку с НДС по ставке 0%', 'сумма расчета по чеку без НДС', 'сумма НДС чека по расч. ставке 20/120', 'сумма НДС чека по расч. ставке 10/110'.";
// Compares the receipt total with the item costs added up. The tests show it also for an empty
// item list (0 against 150) and for costs whose 64-bit sum would wrap to the total.
inline constexpr std::string_view kItemsSumMismatch = "Значение реквизита 'сумма расчета, указанного в чеке (БСО)' должно равняться сумме всех значений реквизита 'стоимость предмета расчета с учетом скидок и наценок' предметов расчёта.";
inline constexpr std::string_view kAgentSupplierInn = "В чеке указан 'признак агента', поэтому реквизит 'ИНН поставщика' должен присутствовать в каждом предмете расчёта.";
inline constexpr std::string_view kAgentSupplierInnCorrection = "В чеке коррекции указан 'признак агента', поэтому реквизит 'ИНН поставщика' должен присутствовать в каждом предмете расчёта.";
// Reported once per document, whatever the number of marked items.
inline constexpr std::string_view kMarkedNotRegistered = "Для торговли маркированными товарами ККТ должна быть зарегистрирована с соответствующим признаком.";
inline constexpr std::string_view kExciseNotRegistered = "Для торговли подакцизными товарами ККТ должна быть зарегистрирована с соответствующим признаком.";
inline constexpr std::string_view kCitizenshipDigits = "Поле 'Гражданство' должно содержать 3 цифры.";
inline constexpr std::string_view kBarcodeKindMissing = "Отсутствует обязательное поле 'Тип штрихкода'";
inline constexpr std::string_view kBarcodeValueMissing = "Отсутствует обязательное поле 'Значение штрихкода'";
inline constexpr std::string_view kBarcodeLength = "Поле 'Значение штрихкода' должно содержать от 1 до 255 символов";
inline constexpr std::string_view kBarcodeBadCharacter = "Поле 'Значение штрихкода' содержит недопустимый символ";
// The placeholder takes the unknown barcode type as given.
inline constexpr std::string_view kBarcodeUnknownKind = "Поле 'Тип штрихкода' содержит неизвестный тип штрих-кода '{}'";
// The placeholder takes the item's path with its trailing dot, giving "(Предмет расчёта 2.)" in
// the step 33 test.
inline constexpr std::string_view kExciseRefused = "Чек не может содержать сведения о подакцизных товарах ({}).";
// The leading placeholder is the item's path prefix, as in the other "{}Поле" texts that follow.
inline constexpr std::string_view kAgentTypesOne = "Поле '{}Признак агента' должно содержать одно значение.";
// The path goes before the colon, so the message starts with the item's location.
inline constexpr std::string_view kMarkedQuantity = "{}: маркированный товар может быть добавлен в чек в количестве, равном 1.";
// The placeholder at the end names where the mismatch is, after "в".
inline constexpr std::string_view kPriceTimesQuantity = "Значение реквизита 'стоимость предмета расчета с учетом скидок и наценок' должно быть равно произведению значения реквизита 'цена за единицу предмета расчета с учетом скидок и наценок', умноженному на значение реквизита 'количество предмета расчета' в {}";
inline constexpr std::string_view kVatWrong = "Значение реквизита 'Сумма НДС за предмет расчета' рассчитано неверно в {}";
inline constexpr std::string_view kAgentDataNotAllowed = "Поле '{}Данные агента' должно включаться только в случае, если пользователь является платежным агентом (субагентом) или банковским платежным агентом (субагентом).";
// No placeholder; the text ends in ": " so the details can be appended after it.
inline constexpr std::string_view kBase64ReadErrorLog = "Ошибка при чтении base64-строки: ";
inline constexpr std::string_view kProductCodeBase64 = "Поле '{}Код товара' должно содержать валидную Base64-последовательность.";
inline constexpr std::string_view kProductCodeUnrecognisedLog = "Код товара не распознан: ";
inline constexpr std::string_view kProductCodeInvalid = "Поле '{}Код товара' должно содержать корректные данные.";
inline constexpr std::string_view kProductIdBase64 = "Поле '{}Идентификатор продукта' должно содержать валидную Base64-последовательность.";
inline constexpr std::string_view kProductIdBase64Length = "Поле '{}Идентификатор продукта' должно содержать валидную Base64-последовательность длиной до 30 байт.";
inline constexpr std::string_view kSerialPattern = "Поле '{}Серийный номер' должно содержать валидную последовательность по шаблону 'СС-ЦЦЦЦЦЦ-СССССССССС'.";
// Two placeholders: the path prefix glued to the field name, then the unrecognised value after the
// colon.
inline constexpr std::string_view kUnknownCodeType = "Неизвестное значение поля '{}Код типа': {}";
inline constexpr std::string_view kRawBarcodeBase64 = "Поле '{}rawBarcodeBase64' должно содержать валидную строку Base64.";
// These fraction texts take the item's path prefix, which is glued to the field or to "Дробное
// количество".
inline constexpr std::string_view kFractionQuantityOne = "Значение реквизита '{}Количество' должно равняться '1', т. к. присутствует реквизит 'Дробное количество'.";
inline constexpr std::string_view kFractionMeasureZero = "Значение реквизита '{}Мера количества предмета расчета' должно равняться '0', т. к. присутствует реквизит 'Дробное количество маркированного товара'.";
inline constexpr std::string_view kFractionNotLess = "{}Дробное количество: числитель должен быть строго меньше знаменателя.";
inline constexpr std::string_view kFractionZeroDenominator = "{}Дробное количество: знаменатель не может равняться 0.";
inline constexpr std::string_view kFractionZeroNumerator = "{}Дробное количество: числитель не может равняться 0.";
inline constexpr std::string_view kFractionUnmarked = "Реквизит '{}Дробное количество маркированного товара' может быть использован только для маркированных товаров.";
// The two 1-based item numbers whose codes are equal; the test expects "Предметы расчёта 1 и 2".
inline constexpr std::string_view kDuplicateMarkingCodes = "Предметы расчёта {} и {} имеют одинаковые коды маркировки.";

}  // namespace validation::text

namespace validation::name {

// Item numbers count from 1. The result ends in a dot so a field name can follow directly.
inline constexpr std::string_view kItemPrefix = "Предмет расчёта {}.";
// Same form as the item prefix: a number, then a dot for the field name that follows.
inline constexpr std::string_view kUserRequisitePrefix = "Дополнительный реквизит {}.";
// Combined with a field name this gives, e.g., "Отраслевой реквизит 2.Дата документа основания".
inline constexpr std::string_view kSpecificPropertyPrefix = "Отраслевой реквизит {}.";
// A path without a number, for messages about an item not counted by position.
inline constexpr std::string_view kMarkingItemPath = "Предмет расчёта.";
// The two field names inside a user requisite, joined after kUserRequisitePrefix.
inline constexpr std::string_view kUserRequisiteName = "Наименование";
inline constexpr std::string_view kUserRequisiteValue = "Значение";
inline constexpr std::string_view kOperationType = "Признак расчета";
inline constexpr std::string_view kTaxationType = "Применяемая система налогообложения";
inline constexpr std::string_view kOperator = "Кассир";
inline constexpr std::string_view kOperatorInn = "ИНН кассира";
inline constexpr std::string_view kUser = "Наименование пользователя";
inline constexpr std::string_view kRetailAddress = "Адрес расчетов";
inline constexpr std::string_view kRetailPlace = "Место расчетов";
inline constexpr std::string_view kMachineNumber = "Номер автомата";
inline constexpr std::string_view kBuyer105 = "Покупатель";
inline constexpr std::string_view kBuyerInn105 = "ИНН покупателя";
// These six sum names appear in the required-field messages; the empty-receipt test expects all
// six.
inline constexpr std::string_view kTotalSum = "Сумма расчета, указанного в чеке (БСО)";
inline constexpr std::string_view kCashTotalSum = "Сумма по чеку (БСО) наличными";
inline constexpr std::string_view kEcashTotalSum = "Сумма по чеку (БСО) безналичными";
inline constexpr std::string_view kPrepaidSum = "Сумма по чеку (БСО) предоплатой";
inline constexpr std::string_view kCreditSum = "Сумма по чеку (БСО) постоплатой";
inline constexpr std::string_view kProvisionSum = "Сумма по чеку (БСО) встречным предоставлением";
inline constexpr std::string_view kSellerEmail = "Адрес электронной почты отправителя чека";
inline constexpr std::string_view kAgentTypes = "Признак агента";
inline constexpr std::string_view kProviderPhone105 = "Телефон поставщика";
inline constexpr std::string_view kFnsSiteUrl = "Адрес сайта ФНС";
inline constexpr std::string_view kReceiptProperty = "Дополнительный реквизит чека (БСО)";
inline constexpr std::string_view kCorrectionType = "Тип коррекции";
inline constexpr std::string_view kCorrectionBase = "Основание для коррекции";
inline constexpr std::string_view kCorrectionDate105 = "Дата документа основания для коррекции";
inline constexpr std::string_view kCorrectionNumber105 = "Номер документа основания для коррекции";
inline constexpr std::string_view kBuyerPhoneOrEmail = "Телефон или электронный адрес покупателя";
// Used in the required-field message for the item list as a whole; the per-item prefixes above are
// spelled "расчёта".
inline constexpr std::string_view kItems = "Предмет расчета";
inline constexpr std::string_view kNds20 = "Сумма НДС чека по ставке 20%";
inline constexpr std::string_view kNds18 = "Сумма НДС чека по ставке 18%";
inline constexpr std::string_view kNds10 = "Сумма НДС чека по ставке 10%";
inline constexpr std::string_view kNds0 = "Сумма расчета по чеку с НДС по ставке 0%";
inline constexpr std::string_view kNdsNo = "Сумма расчета по чеку без НДС";
inline constexpr std::string_view kNds20120 = "Сумма НДС чека по расч. ставке 20";
inline constexpr std::string_view kNds18118 = "Сумма НДС чека по расч. ставке 18";
inline constexpr std::string_view kNds10110 = "Сумма НДС чека по расч. ставке 10";
inline constexpr std::string_view kOperationData = "Данные операции";
inline constexpr std::string_view kOperationDateTime = "Дата, время операции";
inline constexpr std::string_view kUserPropertyName = "Наименование дополнительного реквизита пользователя";
inline constexpr std::string_view kUserPropertyValue = "Значение дополнительного реквизита пользователя";
inline constexpr std::string_view kCorrectionDate12 = "Дата совершения корректируемого расчета";
inline constexpr std::string_view kCorrectionNumber12 = "Номер предписания налогового органа";
inline constexpr std::string_view kBuyer12 = "Покупатель (клиент)";
inline constexpr std::string_view kBuyerInn12 = "ИНН покупателя (клиента)";
inline constexpr std::string_view kBuyerBirthday = "Дата рождения покупателя (клиента)";
inline constexpr std::string_view kCitizenship = "Гражданство";
inline constexpr std::string_view kDocumentCode = "Код вида документа, удостоверяющего личность";
inline constexpr std::string_view kDocument = "Данные документа, удостоверяющего личность";
inline constexpr std::string_view kBuyerAddress = "Адрес покупателя (клиента)";
// A word ending, kept apart from the texts that may take it.
inline constexpr std::string_view kWordEndingY = "ы";
inline constexpr std::string_view kAgentPhone = "Телефон оператора перевода";
inline constexpr std::string_view kAgentOperation = "Операция платежного агента";
inline constexpr std::string_view kPaymentAgentPhone = "Телефон платежного агента";
inline constexpr std::string_view kPaymentProviderPhone = "Телефон оператора по приему платежей";
inline constexpr std::string_view kTransferOperatorName = "Наименование оператора перевода";
inline constexpr std::string_view kTransferOperatorAddress = "Адрес оператора перевода";
inline constexpr std::string_view kTransferOperatorInn = "ИНН оператора перевода";
inline constexpr std::string_view kPrice = "Цена за единицу с учетом скидок и наценок";
inline constexpr std::string_view kUnitNds = "Размер НДС за единицу";
inline constexpr std::string_view kQuantity = "Количество";
inline constexpr std::string_view kExcise = "Акциз";
inline constexpr std::string_view kNdsSum = "Сумма НДС";
inline constexpr std::string_view kSum = "Стоимость с учетом скидок и наценок";
inline constexpr std::string_view kSumRequired = "Cтоимость с учетом скидок и наценок";
inline constexpr std::string_view kPaymentType = "Признак способа расчета";
inline constexpr std::string_view kProductType = "Признак предмета расчета";
inline constexpr std::string_view kAgentData = "Данные агента";
inline constexpr std::string_view kProviderData = "Данные поставщика";
inline constexpr std::string_view kPhone = "Телефон";
inline constexpr std::string_view kName = "Наименование";
inline constexpr std::string_view kProviderInn = "ИНН поставщика";
inline constexpr std::string_view kUnit = "Единица измерения";
inline constexpr std::string_view kProductCode = "Код товара";
inline constexpr std::string_view kOriginCountryCode = "Код страны происхождения товара";
inline constexpr std::string_view kCustomsNumber = "Номер таможенной декларации";
inline constexpr std::string_view kItemProperty = "Дополнительный реквизит";
inline constexpr std::string_view kNds = "Ставка НДС";
// Prefixes that end in a dot, placed between the item path and a nested field name.
inline constexpr std::string_view kAgentDataPrefix = "Данные агента.";
inline constexpr std::string_view kProviderDataPrefix = "Данные поставщика.";
inline constexpr std::string_view kProductCodePrefix = "Код товара.";
inline constexpr std::string_view kProductId = "Идентификатор продукта";
inline constexpr std::string_view kSerialNumber = "Серийный номер";
inline constexpr std::string_view kMeasureRequired = "Мера количества";
inline constexpr std::string_view kMeasure = "Мера количества предмета расчета";
inline constexpr std::string_view kPlanningProductStatus = "Планируемый статус товара";
// Already a dotted path of group and field, ready to follow an item prefix.
inline constexpr std::string_view kFractionNumerator = "Дробное количество.Числитель";
inline constexpr std::string_view kFractionDenominator = "Дробное количество.Знаменатель";
// Names for the kinds of product code. kCodeFPrefix ends in a dot, so more text follows it.
inline constexpr std::string_view kCodeUnknown = "Нераспознанный код товара";
inline constexpr std::string_view kCodeEan8 = "КТ EAN-8";
inline constexpr std::string_view kCodeEan13 = "КТ EAN-13";
inline constexpr std::string_view kCodeItf14 = "КТ ITF-14";
inline constexpr std::string_view kCodeGs1 = "КТ GS1.0";
inline constexpr std::string_view kCodeGs1m = "КТ GS1.М";
inline constexpr std::string_view kCodeKmk = "КТ КМК";
inline constexpr std::string_view kCodeFur = "КТ МИ";
inline constexpr std::string_view kCodeEgais2 = "КТ ЕГАИС-2.0";
inline constexpr std::string_view kCodeEgais3 = "КТ ЕГАИС-3.0";
inline constexpr std::string_view kCodeFPrefix = "КТ Ф.";
// Field names inside an industry requisite, placed after kSpecificPropertyPrefix; the tests show
// 'Идентификатор ФОИВ' with its three-digit rule and 'Дата документа основания' with its date
// rule.
inline constexpr std::string_view kExecutiveBody = "Идентификатор ФОИВ";
inline constexpr std::string_view kSpecificDocumentDate = "Дата документа основания";
inline constexpr std::string_view kSpecificDocumentNumber = "Номер документа основания";
inline constexpr std::string_view kSpecificValue = "Значение отраслевого реквизита";

}  // namespace validation::name
