#!/usr/bin/env python3
"""Builds the expected TLV bytes of the document writers' tests, independently of the C++ code.

Each document below is written record by record from the writers' tag tables; the result goes to
golden_tlv.inc as hex texts that the tests compare with. Run it again after changing a document
here, and change the matching record in the test the same way.
"""
import base64
import calendar
import datetime
import math
import os
import struct
from zoneinfo import ZoneInfo

LOCAL = ZoneInfo("Europe/Moscow")  # the zone the tests run in


def cp866(text, guillemets):
    if guillemets:
        text = text.replace("\u00ab", '"').replace("\u00bb", '"')
    return text.encode("cp866", errors="replace")


def rec(tag, value):
    return struct.pack("<HH", tag, len(value)) + value


def string(tag, text):
    return rec(tag, cp866(text, True))


def fixed_bytes(text, width):
    b = cp866(text, False)[:width]
    return b + b" " * (width - len(b))


def fixed(tag, text, width):
    return rec(tag, fixed_bytes(text, width))


def byte(tag, v):
    return rec(tag, bytes([v]))


def u32(tag, v):
    return rec(tag, struct.pack("<I", v))


def uint_min(v):
    out = bytearray([v & 0xFF])
    while v >= 256:
        v >>= 8
        out.append(v & 0xFF)
    return bytes(out)


def vln(tag, v):
    return rec(tag, uint_min(v))


def fvln(q):
    text = repr(q)  # shortest round-trip text; the quantities below have no exponent
    assert "e" not in text
    if text.endswith(".0"):
        text = text[:-2]
    if "." in text:
        p = len(text) - text.index(".") - 1
        n = math.floor(abs(q) * 10.0 ** p + 0.5)
    else:
        p, n = 0, int(q)
    return rec(1023, bytes([p]) + uint_min(n))


def bitmask(tag, values):
    if not values:
        return b""
    m = 0
    for v in values:
        m |= 1 << (v % 8)
    return rec(tag, bytes([m]))


def stlv(tag, *parts):
    return rec(tag, b"".join(parts))


def unix_local(text):
    dt = datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S").replace(tzinfo=LOCAL)
    return int(dt.timestamp())


def ddmmyyyy(iso):
    y, m, d = iso.split("-")
    return f"{d}.{m}.{y}"


def b64(text):
    return base64.b64decode(text, validate=True)


# ---------------------------------------------------------------------------------------------
# FFD 1.05

def ffd105_registration_tlv(d):
    v3 = d.get("documentFormatVersion") == 3
    out = b""
    if "documentFormatVersion" in d and not v3:
        out += byte(1209, d["documentFormatVersion"])
    if "user" in d: out += string(1048, d["user"])
    if "printInMachineSign" in d and not v3: out += byte(1221, d["printInMachineSign"])
    if "machineNumber" in d: out += string(1036, d["machineNumber"])
    if "exciseDutyProductSign" in d and not v3: out += byte(1207, d["exciseDutyProductSign"])
    if "gamblingSign" in d and not v3: out += byte(1193, d["gamblingSign"])
    if "lotterySign" in d and not v3: out += byte(1126, d["lotterySign"])
    if "paymentAgentTypes" in d: out += bitmask(1057, d["paymentAgentTypes"])
    if "kktNumber" in d: out += string(1013, d["kktNumber"])
    if "operator" in d: out += string(1021, d["operator"])
    if "operatorInn" in d: out += fixed(1203, d["operatorInn"], 12)
    if "retailAddress" in d: out += string(1009, d["retailAddress"])
    if "retailPlace" in d: out += string(1187, d["retailPlace"])
    if "fnsSiteUrl" in d: out += string(1060, d["fnsSiteUrl"])
    if d.get("sellerEmail"): out += string(1117, d["sellerEmail"])
    offline = d.get("offlineMode", False)
    if not v3:
        if offline:
            out += fixed(1017, "000000000000", 12)
        elif "ofdInn" in d:
            out += fixed(1017, d["ofdInn"], 12)
    if not offline and "ofdName" in d: out += string(1046, d["ofdName"])
    if "kktVersion" in d: out += string(1188, d["kktVersion"])
    if "documentKktVersion" in d: out += byte(1189, d["documentKktVersion"])
    return out


def modes(d, with_marking_encryption):
    names = ["encryptionSign", "offlineMode", "autoMode", "serviceSign", "bsoSign", "internetSign"]
    if with_marking_encryption:
        names.append("disableMarkingEncryption")
    return sum(1 << i for i, n in enumerate(names) if d.get(n))


def tax_mask(d):
    m = 0
    for v in d.get("taxationTypes", []):
        m |= 1 << (v % 32)
    return m & 0xFF


def put_fixed_text(text, width):
    return fixed_bytes(text if text is not None else "", width)


def ffd105_registration_finish(d):
    return (put_fixed_text(d.get("userInn"), 12) + put_fixed_text(d.get("kktRegId"), 20)
            + bytes([tax_mask(d), modes(d, False)]))


def ffd105_registration(d):
    return b"\x00", ffd105_registration_tlv(d), ffd105_registration_finish(d)


def ffd105_reregistration(d):
    code = d.get("correctionReasonCode")
    tlv = ffd105_registration_tlv(d)
    for c in d.get("correctionReasonCodeEx", []):
        tlv += byte(1101, c)
    finish = ffd105_registration_finish(d)
    if code != 1:
        finish += bytes([code or 0])
    return bytes([1 if code == 1 else 2]), tlv, finish


def version_105(d):
    v = d.get("documentFormatVersion")
    return byte(1209, v) if v is not None and v != 3 else b""


def ffd105_open_shift(d):
    out = version_105(d)
    if "operator" in d: out += string(1021, d["operator"])
    if "operatorInn" in d: out += fixed(1203, d["operatorInn"], 12)
    if "kktVersion" in d: out += string(1188, d["kktVersion"])
    if "documentKktVersion" in d: out += byte(1189, d["documentKktVersion"])
    return b"", out, b""


def ffd105_state_report(d):
    out = version_105(d)
    if "shiftNumber" in d: out += u32(1038, d["shiftNumber"])
    return b"", out, b""


def ffd105_close_shift(d):
    out = version_105(d)
    if "operator" in d: out += string(1021, d["operator"])
    if "operatorInn" in d: out += fixed(1203, d["operatorInn"], 12)
    return b"", out, b""


def ffd105_close_fs(d):
    out = version_105(d)
    if "user" in d: out += string(1048, d["user"])
    if "operator" in d: out += string(1021, d["operator"])
    if "operatorInn" in d: out += fixed(1203, d["operatorInn"], 12)
    if "retailAddress" in d: out += string(1009, d["retailAddress"])
    if "retailPlace" in d: out += string(1187, d["retailPlace"])
    if "shiftNumber" in d: out += u32(1038, d["shiftNumber"])
    return b"", out, put_fixed_text(d.get("kktRegId"), 20)


def gtin_number(text):
    if text is None:
        return None
    t = text[1:] if text.startswith("+") else text
    if not t or not t.isdigit() or not t.isascii() or int(t) >= 2 ** 64:
        return None
    return int(t)


def product_code_105(pc):
    t = pc["typeCode"]
    head = {2: 0x5246, 5: 0x444D, 5408: 0x444D}.get(t, t)
    out = struct.pack(">H", head)
    gtin, serial = pc.get("gtin"), pc.get("serialNumber")
    if t == 0:
        if gtin is not None:
            try:
                out += b64(gtin)
            except Exception:
                pass
    elif t in (0x4508, 0x450D, 0x490E):
        n = gtin_number(gtin)
        if n is not None:
            out += (n & 0xFFFFFFFFFFFF).to_bytes(6, "big")
    elif t in (0x5246, 0xC514, 0xC51E, 2):
        if serial is not None:
            out += cp866(serial, False)
    else:
        n = gtin_number(gtin)
        if n is not None:
            out += (n & 0xFFFFFFFFFFFF).to_bytes(6, "big")
        if serial is not None:
            out += cp866(serial, False)
    return rec(1162, out)


def item_105(it):
    out = b""
    if "paymentType" in it: out += byte(1214, it["paymentType"])
    if "productType" in it: out += byte(1212, it["productType"])
    if "paymentAgentTypes" in it: out += bitmask(1222, it["paymentAgentTypes"])
    if "paymentAgentData" in it:
        a = it["paymentAgentData"]
        inner = b""
        for p in a.get("agentPhone", []): inner += string(1075, p)
        if "agentOperation" in a: inner += string(1044, a["agentOperation"])
        for p in a.get("paymentAgentPhone", []):
            if p: inner += string(1073, p)
        for p in a.get("paymentProviderPhone", []):
            if p: inner += string(1074, p)
        if "paymentProviderName" in a: inner += string(1026, a["paymentProviderName"])
        if "paymentProviderAddress" in a: inner += string(1005, a["paymentProviderAddress"])
        if "paymentProviderInn" in a: inner += fixed(1016, a["paymentProviderInn"], 12)
        out += rec(1223, inner)
    if "providerData" in it:
        p = it["providerData"]
        inner = b""
        for ph in p.get("providerPhone", []):
            if ph: inner += string(1171, ph)
        if "providerName" in p: inner += string(1225, p["providerName"])
        out += rec(1224, inner)
    if "providerInn" in it: out += fixed(1226, it["providerInn"], 12)
    if "name" in it: out += string(1030, it["name"])
    if "unit" in it: out += string(1197, it["unit"])
    if "productCode" in it: out += product_code_105(it["productCode"])
    if "originCountryCode" in it: out += fixed(1230, it["originCountryCode"], 3)
    if "customsNumber" in it: out += string(1231, it["customsNumber"])
    if "price" in it: out += vln(1079, it["price"])
    if "unitNds" in it: out += vln(1198, it["unitNds"])
    if "quantity" in it: out += fvln(it["quantity"])
    if "excise" in it: out += vln(1229, it["excise"])
    if "nds" in it: out += byte(1199, it["nds"])
    if "ndsSum" in it: out += vln(1200, it["ndsSum"])
    if "sum" in it: out += vln(1043, it["sum"])
    if "property" in it: out += string(1191, it["property"])
    return rec(1059, out)


def receipt_finish(d):
    return bytes([d.get("operationType", 0)]) + (d.get("totalSum", 0) & (2 ** 40 - 1)).to_bytes(5, "little")


def ffd105_receipt(d, address_on, place_on, correction=False):
    out = version_105(d)
    if "user" in d: out += string(1048, d["user"])
    if "buyer" in d: out += string(1227, d["buyer"])
    if "buyerInn" in d: out += fixed(1228, d["buyerInn"], 12)
    if "taxationType" in d: out += rec(1055, bytes([1 << (d["taxationType"] % 8)]))
    if "retailAddress" in d and address_on: out += string(1009, d["retailAddress"])
    if "retailPlace" in d and place_on: out += string(1187, d["retailPlace"])
    if "operator" in d: out += string(1021, d["operator"])
    if "operatorInn" in d: out += fixed(1203, d["operatorInn"], 12)
    if "machineNumber" in d: out += string(1036, d["machineNumber"])
    if correction:
        if "correctionType" in d: out += byte(1173, d["correctionType"])
        if "correctionBase" in d:
            cb = d["correctionBase"]
            date = unix_local(cb["correctionDocumentDate"]) if "correctionDocumentDate" in cb else 0
            inner = u32(1178, date)
            if "correctionDocumentNumber" in cb: inner += string(1179, cb["correctionDocumentNumber"])
            out += rec(1174, inner)
    if "buyerPhoneOrEmail" in d: out += string(1008, d["buyerPhoneOrEmail"])
    for row in d.get("items", []):
        if "item" in row: out += item_105(row["item"])
    for tag, name in [(1031, "cashTotalSum"), (1081, "ecashTotalSum"), (1215, "prepaidSum"),
                      (1216, "creditSum"), (1217, "provisionSum"), (1102, "nds18"), (1103, "nds10"),
                      (1104, "nds0"), (1105, "ndsNo"), (1106, "nds18118"), (1107, "nds10110")]:
        if name in d: out += vln(tag, d[name])
    if d.get("internetSign"): out += byte(1108, 1)
    if d.get("sellerEmail"): out += string(1117, d["sellerEmail"])
    if "paymentAgentTypes" in d: out += bitmask(1057, d["paymentAgentTypes"])
    for p in d.get("operatorPhoneToTransfer", []):
        if p: out += string(1075, p)
    if "paymentAgentOperation" in d: out += string(1044, d["paymentAgentOperation"])
    for p in d.get("paymentAgentPhone", []):
        if p: out += string(1073, p)
    for p in d.get("operatorToReceivePhone", []):
        if p: out += string(1074, p)
    if "operatorTransferName" in d: out += string(1026, d["operatorTransferName"])
    if "operatorTransferAddress" in d: out += string(1005, d["operatorTransferAddress"])
    if "operatorTransferInn" in d: out += fixed(1016, d["operatorTransferInn"], 12)
    for p in d.get("providerPhone", []): out += string(1171, p)
    if "fnsSiteUrl" in d: out += string(1060, d["fnsSiteUrl"])
    if "property" in d: out += string(1192, d["property"])
    for p in d.get("properties", []):
        inner = b""
        if "name" in p: inner += string(1085, p["name"])
        if "value" in p: inner += string(1086, p["value"])
        out += rec(1084, inner)
    return b"", out, receipt_finish(d)


# ---------------------------------------------------------------------------------------------
# FFD 1.2

def additional(d, text_tag, data_tag):
    out = b""
    if d.get("additionalProperty"): out += string(text_tag, d["additionalProperty"])
    if "additionalData" in d:
        try:
            raw = b64(d["additionalData"])
        except Exception:
            raw = b""
        if raw: out += rec(data_tag, raw)
    return out


def ffd12_registration_tlv(d):
    out = b""
    for tag, name in [(1048, "user"), (1036, "machineNumber"), (1013, "kktNumber"), (1021, "operator")]:
        if name in d: out += string(tag, d[name])
    if "operatorInn" in d: out += fixed(1203, d["operatorInn"], 12)
    for tag, name in [(1009, "retailAddress"), (1187, "retailPlace"), (1060, "fnsSiteUrl")]:
        if name in d: out += string(tag, d[name])
    if d.get("sellerEmail"): out += string(1117, d["sellerEmail"])
    if not d.get("offlineMode") and "ofdName" in d: out += string(1046, d["ofdName"])
    if "kktVersion" in d: out += string(1188, d["kktVersion"])
    if "documentKktVersion" in d: out += byte(1189, d["documentKktVersion"])
    return out + additional(d, 1274, 1275)


def ffd12_registration_finish(d):
    signs = ["exciseDutyProductSign", "gamblingSign", "lotterySign", "printInMachineSign", "markingSign",
             "lombardSign", "insuranceSign"]
    ofd = "000000000000" if d.get("offlineMode") else d.get("ofdInn")
    return (put_fixed_text(d.get("userInn"), 12) + put_fixed_text(d.get("kktRegId"), 20)
            + bytes([tax_mask(d), modes(d, True), sum(1 << i for i, n in enumerate(signs) if d.get(n))])
            + put_fixed_text(ofd, 12))


def ffd12_registration(d):
    return b"\x00\x04", ffd12_registration_tlv(d), ffd12_registration_finish(d)


def ffd12_reregistration(d):
    codes = d.get("correctionReasonCodes", [])
    mask = 0
    for c in codes:
        mask |= 1 << (c % 32)
    begin = bytes([1 if 0 in codes else 2, 4])
    return begin, ffd12_registration_tlv(d), ffd12_registration_finish(d) + struct.pack("<I", mask)


def ffd12_open_shift(d):
    out = b""
    if "operator" in d: out += string(1021, d["operator"])
    if "operatorInn" in d: out += fixed(1203, d["operatorInn"], 12)
    if "kktVersion" in d: out += string(1188, d["kktVersion"])
    if "documentKktVersion" in d: out += byte(1189, d["documentKktVersion"])
    return b"", out + additional(d, 1276, 1277), b""


def ffd12_state_report(d):
    out = b""
    if "offlineMode" in d: out += byte(1002, d["offlineMode"])
    return b"", out + additional(d, 1280, 1281), b""


def ffd12_close_shift(d):
    out = b""
    if "operator" in d: out += string(1021, d["operator"])
    if "operatorInn" in d: out += fixed(1203, d["operatorInn"], 12)
    if "invalidMarkingCodeSigns" in d: out += byte(2112, d["invalidMarkingCodeSigns"])
    if "invalidRequestOrNotificationSigns" in d: out += byte(2113, d["invalidRequestOrNotificationSigns"])
    return b"", out + additional(d, 1278, 1279), b""


def ffd12_close_fs(d):
    out = b""
    for tag, name in [(1048, "user"), (1021, "operator")]:
        if name in d: out += string(tag, d[name])
    if "operatorInn" in d: out += fixed(1203, d["operatorInn"], 12)
    for tag, name in [(1009, "retailAddress"), (1187, "retailPlace")]:
        if name in d: out += string(tag, d[name])
    return b"", out + additional(d, 1282, 1283), put_fixed_text(d.get("kktRegId"), 20)


def buyer_12(b):
    out = b""
    if "buyer" in b: out += string(1227, b["buyer"])
    if "buyerInn" in b: out += fixed(1228, b["buyerInn"], 12)
    if "buyerBirthday" in b:
        try:
            datetime.date.fromisoformat(b["buyerBirthday"])
            out += string(1243, ddmmyyyy(b["buyerBirthday"]))
        except ValueError:
            pass
    for tag, name in [(1244, "citizenship"), (1245, "documentCode"), (1246, "document"), (1254, "buyerAddress")]:
        if name in b: out += string(tag, b[name])
    return rec(1256, out)


def industry_12(tag, s):
    out = b""
    if "executiveBody" in s: out += string(1262, s["executiveBody"])
    if "documentDate" in s:
        try:
            datetime.date.fromisoformat(s["documentDate"])
            out += string(1263, ddmmyyyy(s["documentDate"]))
        except ValueError:
            pass
    if "documentNumber" in s: out += string(1264, s["documentNumber"])
    if "value" in s: out += string(1265, s["value"])
    return rec(tag, out)


PRODUCT_CODE_TAGS = [(1300, "unknown"), (1301, "ean8"), (1302, "ean13"), (1303, "itf14"), (1304, "gs1"),
                     (1305, "gs1m"), (1306, "kmk"), (1307, "fur"), (1308, "egais2"), (1309, "egais3"),
                     (1320, "f1"), (1321, "f2"), (1322, "f3"), (1323, "f4"), (1324, "f5"), (1325, "f6")]


def item_12(it):
    out = b""
    if "paymentType" in it: out += byte(1214, it["paymentType"])
    if "productType" in it: out += byte(1212, it["productType"])
    if "paymentAgentTypes" in it: out += bitmask(1222, it["paymentAgentTypes"])
    if "paymentAgentData" in it:
        a = it["paymentAgentData"]
        inner = b""
        for p in a.get("agentPhone", []):
            if p: inner += string(1075, p)
        if "agentOperation" in a: inner += string(1044, a["agentOperation"])
        for p in a.get("paymentAgentPhone", []):
            if p: inner += string(1073, p)
        for p in a.get("paymentProviderPhone", []):
            if p: inner += string(1074, p)
        if "paymentProviderName" in a: inner += string(1026, a["paymentProviderName"])
        if "paymentProviderAddress" in a: inner += string(1005, a["paymentProviderAddress"])
        if "paymentProviderInn" in a: inner += fixed(1016, a["paymentProviderInn"], 12)
        out += rec(1223, inner)
    if "providerData" in it:
        p = it["providerData"]
        inner = b""
        for ph in p.get("providerPhone", []):
            if ph: inner += string(1171, ph)
        if "providerName" in p: inner += string(1225, p["providerName"])
        out += rec(1224, inner)
    if "providerInn" in it: out += fixed(1226, it["providerInn"], 12)
    if "name" in it: out += string(1030, it["name"])
    if "measure" in it: out += byte(2108, it["measure"])
    if "productCode" in it:
        pc = it["productCode"]
        out += rec(1163, b"".join(string(tag, pc[n]) for tag, n in PRODUCT_CODE_TAGS if pc.get(n)))
    if "markingCodeMode" in it: out += byte(2102, it["markingCodeMode"])
    if "originCountryCode" in it: out += fixed(1230, it["originCountryCode"], 3)
    if "customsNumber" in it: out += string(1231, it["customsNumber"])
    if "price" in it: out += vln(1079, it["price"])
    if "unitNds" in it: out += vln(1198, it["unitNds"])
    if "quantity" in it: out += fvln(it["quantity"])
    if "fractionQuantity" in it:
        f = it["fractionQuantity"]
        inner = b""
        if "numerator" in f: inner += vln(1293, f["numerator"])
        if "denominator" in f: inner += vln(1294, f["denominator"])
        out += rec(1291, inner)
    if "excise" in it: out += vln(1229, it["excise"])
    if "nds" in it: out += byte(1199, it["nds"])
    if "ndsSum" in it: out += vln(1200, it["ndsSum"])
    if "sum" in it: out += vln(1043, it["sum"])
    for s in it.get("specificProperty", []): out += industry_12(1260, s)
    if "property" in it: out += string(1191, it["property"])
    return rec(1059, out)


def ffd12_receipt(d, correction=False):
    out = b""
    if "user" in d: out += string(1048, d["user"])
    if "buyer" in d: out += buyer_12(d["buyer"])
    if "taxationType" in d: out += rec(1055, bytes([1 << (d["taxationType"] % 8)]))
    if "operator" in d: out += string(1021, d["operator"])
    if "operatorInn" in d: out += fixed(1203, d["operatorInn"], 12)
    if correction:
        if "correctionType" in d: out += byte(1173, d["correctionType"])
        if "correctionBase" in d:
            cb = d["correctionBase"]
            inner = b""
            if "correctionDate" in cb: inner += u32(1178, unix_local(cb["correctionDate"]))
            if "documentNumber" in cb: inner += string(1179, cb["documentNumber"])
            out += rec(1174, inner)
    for tag, name in [(1036, "machineNumber"), (1009, "retailAddress"), (1187, "retailPlace"),
                      (1008, "buyerPhoneOrEmail")]:
        if name in d: out += string(tag, d[name])
    for row in d.get("items", []):
        if "item" in row: out += item_12(row["item"])
    for tag, name in [(1031, "cashTotalSum"), (1081, "ecashTotalSum"), (1215, "prepaidSum"),
                      (1216, "creditSum"), (1217, "provisionSum"), (1102, "nds20"), (1103, "nds10"),
                      (1104, "nds0"), (1105, "ndsNo"), (1106, "nds20120"), (1107, "nds10110")]:
        if name in d: out += vln(tag, d[name])
    if d.get("sellerEmail"): out += string(1117, d["sellerEmail"])
    if correction:
        for c in d.get("checkMarkingCodeResult", []): out += byte(2107, c)
    if "fnsSiteUrl" in d: out += string(1060, d["fnsSiteUrl"])
    if "operation" in d:
        o = d["operation"]
        inner = b""
        if "dateTime" in o: inner += u32(1273, unix_local(o["dateTime"]))
        if "id" in o: inner += byte(1271, o["id"])
        if "data" in o: inner += string(1272, o["data"])
        out += rec(1270, inner)
    if "receiptProperty" in d: out += string(1192, d["receiptProperty"])
    if "userProperty" in d:
        p = d["userProperty"]
        inner = b""
        if "name" in p: inner += string(1085, p["name"])
        if "value" in p: inner += string(1086, p["value"])
        out += rec(1084, inner)
    for s in d.get("specificProperty", []): out += industry_12(1261, s)
    return b"", out, receipt_finish(d)


# ---------------------------------------------------------------------------------------------
# The documents. Keep them in step with the records built in the tests.

REG_105 = {
    "documentFormatVersion": 2, "user": "ООО «Ромашка»", "userInn": "7701234567",
    "taxationTypes": [0, 3], "kktRegId": "0000000001012345", "offlineMode": False,
    "printInMachineSign": False, "encryptionSign": True, "autoMode": False, "serviceSign": True,
    "internetSign": True, "machineNumber": "A-1", "exciseDutyProductSign": True, "gamblingSign": False,
    "lotterySign": True, "paymentAgentTypes": [1, 3], "kktNumber": "0491234567",
    "operator": "Иванов И.И.", "operatorInn": "123456789012", "retailAddress": "г. Москва, ул. Ленина, 1",
    "retailPlace": "Магазин", "fnsSiteUrl": "www.nalog.gov.ru", "sellerEmail": "",
    "ofdInn": "7704358518", "ofdName": "ОФД «Первый»", "kktVersion": "3.0.1", "documentKktVersion": 2,
}
REG_105_OFFLINE = {"documentFormatVersion": 2, "offlineMode": True, "ofdInn": "7704358518",
                   "ofdName": "ОФД", "bsoSign": True, "sellerEmail": "a@b.ru"}
REG_105_V3 = {"documentFormatVersion": 3, "user": "ИП", "printInMachineSign": True,
              "exciseDutyProductSign": True, "gamblingSign": True, "lotterySign": True, "ofdInn": "7704358518",
              "ofdName": "ОФД", "kktVersion": "1"}
REREG_105 = dict(REG_105_OFFLINE, correctionReasonCode=4, correctionReasonCodeEx=[2, 4])
REREG_105_REPLACE = {"documentFormatVersion": 2, "operator": "Петров", "correctionReasonCode": 1,
                     "correctionReasonCodeEx": [1]}
OPEN_SHIFT_105 = {"documentFormatVersion": 2, "operator": "Иванов", "operatorInn": "1234567890",
                  "kktVersion": "3.0.1", "documentKktVersion": 2, "shiftNumber": 5}
STATE_105 = {"documentFormatVersion": 2, "shiftNumber": 7, "offlineMode": True}
CLOSE_SHIFT_105 = {"documentFormatVersion": 3, "operator": "Иванов", "operatorInn": "123456789012",
                   "shiftNumber": 7}
CLOSE_FS_105 = {"documentFormatVersion": 2, "user": "ООО", "operator": "Иванов", "operatorInn": "123",
                "retailAddress": "Адрес", "retailPlace": "Место", "shiftNumber": 10,
                "kktRegId": "0000000001012345"}

ITEM_105_FULL = {
    "paymentType": 4, "productType": 1, "paymentAgentTypes": [6],
    "paymentAgentData": {"agentPhone": ["+79000000001", ""], "agentOperation": "Перевод",
                         "paymentAgentPhone": ["+79000000002", ""], "paymentProviderPhone": ["+79000000003"],
                         "paymentProviderName": "Оператор", "paymentProviderAddress": "Адрес оператора",
                         "paymentProviderInn": "1234567890"},
    "providerData": {"providerPhone": ["+79000000004", ""], "providerName": "Поставщик"},
    "providerInn": "123456789012", "name": "Товар «Лучший»", "unit": "шт",
    "productCode": {"typeCode": 0x450D, "gtin": "4600000000007"}, "originCountryCode": "643",
    "customsNumber": "10702070/010120/0000001", "price": 10000, "unitNds": 1667, "quantity": 1.5,
    "excise": 0, "nds": 1, "ndsSum": 2500, "sum": 15000, "property": "p",
}
ITEM_105_SMALL = {"name": "Пакет", "price": 345, "quantity": 1.0, "sum": 345, "nds": 6,
                  "paymentAgentData": {}, "productCode": {"typeCode": 0x444D, "gtin": "04600000000007",
                                                           "serialNumber": "ABC"}}
RECEIPT_105 = {
    "documentFormatVersion": 2, "user": "ООО «Ромашка»", "buyer": "Петров", "buyerInn": "500100732259",
    "operationType": 1, "taxationType": 1, "retailAddress": "Адрес", "retailPlace": "Место",
    "operator": "Иванов", "operatorInn": "123456789012", "machineNumber": "A-1",
    "buyerPhoneOrEmail": "+79001234567",
    "items": [{"text": "Спасибо"}, {"item": ITEM_105_FULL}, {"barcode": "123"}, {"item": ITEM_105_SMALL}],
    "totalSum": 12345, "cashTotalSum": 10000, "ecashTotalSum": 2345, "prepaidSum": 0, "creditSum": 0,
    "provisionSum": 0, "nds18": 1, "nds10": 2, "nds0": 3, "ndsNo": 4, "nds18118": 5, "nds10110": 6,
    "internetSign": True, "sellerEmail": "shop@example.com", "paymentAgentTypes": [2],
    "operatorPhoneToTransfer": ["+79000000005", ""], "paymentAgentOperation": "Операция",
    "paymentAgentPhone": ["+79000000006"], "operatorToReceivePhone": [""],
    "operatorTransferName": "Перевод", "operatorTransferAddress": "Адрес перевода",
    "operatorTransferInn": "7701234567", "providerPhone": ["+79000000007", ""],
    "fnsSiteUrl": "www.nalog.gov.ru", "property": "prop",
    "properties": [{"name": "n1", "value": "v1"}, {"name": "n2"}],
}
CORRECTION_105 = {
    "documentFormatVersion": 2, "user": "ООО", "operationType": 1, "taxationType": 0,
    "retailAddress": "Адрес", "operator": "Иванов", "correctionType": 1,
    "correctionBase": {"correctionDocumentDate": "2023-01-01T12:00:00", "correctionDocumentNumber": "15"},
    "items": [{"item": {"name": "Товар", "price": 100, "quantity": 2.0, "sum": 200}}],
    "totalSum": 200, "cashTotalSum": 200, "internetSign": False,
}
CORRECTION_105_NO_DATE = {"operationType": 3, "totalSum": 0x123456789A01,
                          "correctionBase": {"correctionDocumentNumber": "16"}}

PRODUCT_CODES_105 = [
    ("ean13", {"typeCode": 0x450D, "gtin": "4600000000007"}),
    ("ean13_not_a_number", {"typeCode": 0x450D, "gtin": "46000x"}),
    ("ean8_plus", {"typeCode": 0x4508, "gtin": "+123"}),
    ("itf14_absent", {"typeCode": 0x490E}),
    ("base64", {"typeCode": 0, "gtin": "AQID"}),
    ("base64_bad", {"typeCode": 0, "gtin": "AQI"}),
    ("type2", {"typeCode": 2, "gtin": "123", "serialNumber": "SN"}),
    ("fur", {"typeCode": 0x5246, "serialNumber": "RU-401301-AAA0277031"}),
    ("egais", {"typeCode": 0xC514, "serialNumber": "E"}),
    ("type5", {"typeCode": 5, "gtin": "4600000000007", "serialNumber": "S1"}),
    ("type5408", {"typeCode": 5408, "gtin": "abc", "serialNumber": "S2"}),
    ("other", {"typeCode": 0x1234, "gtin": "1", "serialNumber": "Ж"}),
]

REG_12 = {
    "documentFormatVersion": 4, "user": "ООО «Ромашка»", "userInn": "7701234567", "taxationTypes": [0, 5],
    "kktRegId": "0000000001012345", "offlineMode": False, "encryptionSign": True, "autoMode": True,
    "machineNumber": "A-1", "printInMachineSign": True, "bsoSign": False, "internetSign": True,
    "exciseDutyProductSign": True, "markingSign": True, "serviceSign": False, "gamblingSign": False,
    "lotterySign": True, "lombardSign": False, "insuranceSign": True, "kktNumber": "0491234567",
    "operator": "Иванов", "operatorInn": "123456789012", "retailAddress": "Адрес", "retailPlace": "Место",
    "fnsSiteUrl": "www.nalog.gov.ru", "sellerEmail": "shop@example.com", "ofdInn": "7704358518",
    "ofdName": "ОФД", "kktVersion": "3.0.1", "documentKktVersion": 4, "additionalProperty": "доп",
    "additionalData": "AQI=", "disableMarkingEncryption": True,
}
REG_12_OFFLINE = {"offlineMode": True, "ofdName": "ОФД", "ofdInn": "7704358518", "sellerEmail": "",
                  "additionalProperty": "", "additionalData": "not base64"}
REG_12_NO_OFD_INN = {"offlineMode": False, "additionalData": ""}
REREG_12 = dict(REG_12_OFFLINE, correctionReasonCodes=[0, 3])
REREG_12_OTHER = {"correctionReasonCodes": [3], "operator": "Петров"}
OPEN_SHIFT_12 = {"documentFormatVersion": 4, "operator": "Иванов", "operatorInn": "123456789012",
                 "kktVersion": "3.0.1", "documentKktVersion": 4, "additionalProperty": "",
                 "additionalData": "!!", "shiftNumber": 3}
STATE_12 = {"offlineMode": True, "additionalProperty": "x", "additionalData": "AQI=", "shiftNumber": 3}
CLOSE_SHIFT_12 = {"operator": "Иванов", "operatorInn": "123456789012", "invalidMarkingCodeSigns": 3,
                  "invalidRequestOrNotificationSigns": 0, "additionalProperty": "конец",
                  "additionalData": "/w==", "shiftNumber": 3}
CLOSE_FS_12 = {"user": "ООО", "operator": "Иванов", "operatorInn": "123", "retailAddress": "Адрес",
               "retailPlace": "Место", "additionalProperty": "a", "additionalData": "AA==", "shiftNumber": 9,
               "kktRegId": "0000000001012345"}

INDUSTRY = {"executiveBody": "001", "documentDate": "2020-01-05", "documentNumber": "123", "value": "знач"}
ITEM_12_FULL = {
    "paymentType": 4, "productType": 33, "paymentAgentTypes": [1],
    "paymentAgentData": {"agentPhone": ["+79000000001", ""], "agentOperation": "Перевод",
                         "paymentAgentPhone": ["", "+79000000002"], "paymentProviderPhone": ["+79000000003"],
                         "paymentProviderName": "Оператор", "paymentProviderAddress": "Адрес",
                         "paymentProviderInn": "1234567890"},
    "providerData": {"providerPhone": ["", "+79000000004"], "providerName": "Поставщик"},
    "providerInn": "123456789012", "name": "Молоко «Весёлое»", "measure": 0,
    "productCode": {"ean13": "", "gs1m": "0104600000000007215abc", "f1": "x", "f6": "y"},
    "markingCodeChecksum": "ABCD", "markingCodeMode": 0, "checkMarkingCodeResult": 15,
    "originCountryCode": "643", "customsNumber": "10702070/010120/0000001", "price": 9999, "unitNds": 1667,
    "quantity": 0.25, "fractionQuantity": {"fraction": "1/4", "numerator": 1}, "excise": 7, "nds": 1,
    "ndsSum": 417, "sum": 2500, "specificProperty": [INDUSTRY], "property": "p",
    "rawBarcodeBase64": "AQID", "planningProductStatus": 1, "doNotParseBarcode": True,
}
ITEM_12_SMALL = {"name": "Пакет", "price": 300, "quantity": 1000.0, "sum": 300000}
RECEIPT_12 = {
    "code": 3, "documentFormatVersion": 4, "user": "ООО", "operationType": 2, "taxationType": 0,
    "buyer": {"buyer": "Петров", "buyerInn": "500100732259", "buyerBirthday": "1980-02-29",
              "citizenship": "643", "documentCode": "21", "document": "4500 123456", "buyerAddress": "Адрес"},
    "operator": "Иванов", "operatorInn": "123456789012", "machineNumber": "A-1", "retailAddress": "Адрес",
    "retailPlace": "Место", "buyerPhoneOrEmail": "b@example.com",
    "items": [{"item": ITEM_12_FULL}, {"text": "Спасибо"}, {"barcode": "1"}, {"item": ITEM_12_SMALL}],
    "totalSum": 302500, "cashTotalSum": 2500, "ecashTotalSum": 300000, "prepaidSum": 0, "creditSum": 0,
    "provisionSum": 0, "nds20": 1, "nds10": 2, "nds0": 3, "ndsNo": 4, "nds20120": 5, "nds10110": 6,
    "internetSign": True, "sellerEmail": "shop@example.com", "checkMarkingCodeResult": [1],
    "fnsSiteUrl": "www.nalog.gov.ru", "operation": {"dateTime": "2023-01-01T00:00:00", "id": 1, "data": "d"},
    "receiptProperty": "rp", "userProperty": {"name": "n", "value": "v"},
    "specificProperty": [INDUSTRY, {"executiveBody": "002", "documentDate": "2020-02-30"}],
    "cashReceived": 3000, "cashBack": 500, "applyNds20": True,
}
CORRECTION_12 = {
    "code": 31, "operationType": 1, "taxationType": 3, "buyer": {"buyerBirthday": "bad"}, "operator": "Иванов",
    "correctionType": 0, "correctionBase": {"documentNumber": "7"}, "retailAddress": "Адрес",
    "items": [{"item": {"name": "Товар", "price": 100, "quantity": 2.0, "sum": 200}}],
    "totalSum": 200, "ecashTotalSum": 200, "sellerEmail": "", "checkMarkingCodeResult": [3, 5],
    "operation": {"id": 2},
}
CORRECTION_12_DATE = {"correctionBase": {"correctionDate": "2023-01-01T12:00:00"}, "operationType": 1,
                      "totalSum": 1}


def emit(out, name, parts):
    begin, tlv, finish = parts
    out.append(f"// {name}")
    for field, value in (("begin", begin), ("tlv", tlv), ("finish", finish)):
        out.append(f'inline constexpr const char* k{name}_{field} = "{value.hex(" ").upper()}";')


def main():
    out = ["// Generated by make_golden.py: the expected bytes of the document writers' tests.", ""]
    emit(out, "Reg105", ffd105_registration(REG_105))
    emit(out, "Reg105Offline", ffd105_registration(REG_105_OFFLINE))
    emit(out, "Reg105V3", ffd105_registration(REG_105_V3))
    emit(out, "Reg105Empty", ffd105_registration({}))
    emit(out, "Rereg105", ffd105_reregistration(REREG_105))
    emit(out, "Rereg105Replace", ffd105_reregistration(REREG_105_REPLACE))
    emit(out, "Rereg105NoCode", ffd105_reregistration({}))
    emit(out, "OpenShift105", ffd105_open_shift(OPEN_SHIFT_105))
    emit(out, "State105", ffd105_state_report(STATE_105))
    emit(out, "Receipt105", ffd105_receipt(RECEIPT_105, True, False))
    emit(out, "Receipt105Switches", ffd105_receipt(RECEIPT_105, False, True))
    emit(out, "Correction105", ffd105_receipt(CORRECTION_105, True, True, correction=True))
    emit(out, "Correction105NoDate", ffd105_receipt(CORRECTION_105_NO_DATE, True, True, correction=True))
    emit(out, "CloseShift105", ffd105_close_shift(CLOSE_SHIFT_105))
    emit(out, "CloseFs105", ffd105_close_fs(CLOSE_FS_105))
    out.append("")
    out.append("// Product codes 1162, one record each")
    for name, pc in PRODUCT_CODES_105:
        out.append(f'inline constexpr const char* kProductCode105_{name} = "{product_code_105(pc).hex(" ").upper()}";')
    out.append("")
    emit(out, "Reg12", ffd12_registration(REG_12))
    emit(out, "Reg12Offline", ffd12_registration(REG_12_OFFLINE))
    emit(out, "Reg12NoOfdInn", ffd12_registration(REG_12_NO_OFD_INN))
    emit(out, "Rereg12", ffd12_reregistration(REREG_12))
    emit(out, "Rereg12Other", ffd12_reregistration(REREG_12_OTHER))
    emit(out, "OpenShift12", ffd12_open_shift(OPEN_SHIFT_12))
    emit(out, "State12", ffd12_state_report(STATE_12))
    emit(out, "Receipt12", ffd12_receipt(RECEIPT_12))
    emit(out, "Correction12", ffd12_receipt(CORRECTION_12, correction=True))
    emit(out, "Correction12Date", ffd12_receipt(CORRECTION_12_DATE, correction=True))
    emit(out, "CloseShift12", ffd12_close_shift(CLOSE_SHIFT_12))
    emit(out, "CloseFs12", ffd12_close_fs(CLOSE_FS_12))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden_tlv.inc")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
