#pragma once
// The one exception type of the Expert Advisor export.
#include "common/errores.hpp"

namespace forjador {

class ErrorForjador : public comun::Error {
   public:
    using comun::Error::Error;
};

}  // namespace forjador
