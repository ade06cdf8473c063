#pragma once
// The exception types of the candle imports: failures that are no refusal of the request.
#include "common/errores.hpp"

namespace importar {

class ErrorImportar : public comun::Error {
public:
    using comun::Error::Error;
};

}  // namespace importar

namespace pasavelas {

// The MetaTrader 5 import's own failures (bad clock records, unreadable export rows, Binance
// archives that cannot be read, damaged JSON files it would overwrite).
class ErrorPasavelas : public comun::Error {
public:
    using comun::Error::Error;
};

}  // namespace pasavelas
