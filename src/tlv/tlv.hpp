#pragma once
// The TLV codec of the fiscal drive: records are tag (u16 LE), length (u16 LE), value; a nested
// record (STLV) holds records as its value. Texts are IBM866 inside TLV and UTF-8 everywhere else.
//
//   BufReader    cursor over received bytes with the value codings (buf_reader.hpp)
//   BufWriter    byte sink; TlvBuffer adds nested records (buf_writer.hpp, tlv_buffer.hpp)
//   write_*_tag  record writers (tag_writer.hpp)
//   dates        drive dates, Unix time and date texts (dates.hpp)

#include "tlv/buf_reader.hpp"
#include "tlv/buf_writer.hpp"
#include "tlv/dates.hpp"
#include "tlv/error.hpp"
#include "tlv/tag_writer.hpp"
#include "tlv/tlv_buffer.hpp"
