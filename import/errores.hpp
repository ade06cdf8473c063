#pragma once
// The one exception type of the candle imports: failures that are no refusal of the upload.
#include "common/errores.hpp"

namespace importar {

class ErrorImportar : public comun::Error {
public:
    using comun::Error::Error;
};

}  // namespace importar
