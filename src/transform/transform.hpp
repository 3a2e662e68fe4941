#pragma once
// Fiscal documents to and from TLV:
//
//   DocumentTlv, put_fixed_text     what a document writer gives (document_tlv.hpp)
//   write_*_ffd105                  FFD 1.05 document writers (ffd105_writer.hpp)
//   write_*_ffd12                   FFD 1.2 document writers (ffd12_writer.hpp)
//   ffd_version, split_blocks       whole TLV documents (blocks.hpp)
//   RegistrationData                the register's registration block (registration_data.hpp)

#include "transform/blocks.hpp"
#include "transform/document_tlv.hpp"
#include "transform/ffd105_writer.hpp"
#include "transform/ffd12_writer.hpp"
#include "transform/registration_data.hpp"
