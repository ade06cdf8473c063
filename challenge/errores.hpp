#pragma once
// The one exception type of the funding-challenge module.
#include "common/errores.hpp"

namespace fondeo {

class ErrorFondeo : public comun::Error {
public:
    using comun::Error::Error;
};

}  // namespace fondeo
