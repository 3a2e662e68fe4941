/*
 * Builds the print options JSON object, adding a key only for each flag that is set.
 */
#include "printer/options.hpp"

namespace printer {

nlohmann::json make_options(bool bso, bool nds20) {
  nlohmann::json options = nlohmann::json::object();
  if (bso) options["bso"] = true;
  if (nds20) options["nds20"] = true;
  return options;
}

}  // namespace printer
