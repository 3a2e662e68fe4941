#include "backend/fiscal/steps.hpp"

namespace backend::fiscal {

StepRows standard_steps() {
  StepRows rows;
  // The non-fiscal documents (opening cash fixation, the shift's end documents) and the marking
  // steps (key update, marking entries) fill their rows here.
  return rows;
}

}  // namespace backend::fiscal
