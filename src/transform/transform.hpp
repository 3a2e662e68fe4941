#pragma once
// Fiscal documents to and from TLV:
//
//   DocumentTlv, put_fixed_text     what a document writer gives (document_tlv.hpp)
//   write_*_ffd105                  FFD 1.05 document writers (ffd105_writer.hpp)
//   write_*_ffd12                   FFD 1.2 document writers (ffd12_writer.hpp)
//   ffd_version, split_blocks       whole TLV documents (blocks.hpp)
//   RegistrationData                the register's registration block (registration_data.hpp)
//   parse_document_ffd105/_ffd12    TLV documents back to records (ffd105_reader.hpp, ffd12_reader.hpp)
//   FsArchiveDocument, OfdConfirmation  the drive's fixed archive answers (fs_archive.hpp)
//   parse_product_code              product codes of items (product_code.hpp)

#include "transform/blocks.hpp"
#include "transform/document_tlv.hpp"
#include "transform/ffd105_reader.hpp"
#include "transform/ffd105_writer.hpp"
#include "transform/ffd12_reader.hpp"
#include "transform/ffd12_writer.hpp"
#include "transform/fs_archive.hpp"
#include "transform/product_code.hpp"
#include "transform/registration_data.hpp"
