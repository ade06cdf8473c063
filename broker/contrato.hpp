#pragma once
// What the TWS API calls a contract, a symbol match and contract details: only the parts the
// system reads or sends. Member names are the API's own.
#include <cstdint>
#include <string>
#include <vector>

namespace corredor {

struct Contract {
    std::int64_t conId = 0;
    std::string symbol;
    std::string secType;
    std::string lastTradeDateOrContractMonth;
    double strike = 0.0;
    std::string right;
    std::string multiplier;
    std::string exchange;
    std::string primaryExchange;
    std::string currency;
    std::string localSymbol;
    std::string tradingClass;
    bool includeExpired = false;
    std::string secIdType;
    std::string secId;
    std::string description;
    std::string issuerId;
};

// One match of a symbol search.
struct ContractDescription {
    Contract contract;
    std::vector<std::string> derivativeSecTypes;
    // The match's own description; the wire layout carries it on the contract, so it stays
    // empty for matches read from the terminal.
    std::string description;
};

struct ContractDetails {
    Contract contract;
};

// The arguments of a historical-data request besides the contract.
struct PeticionHistoria {
    std::string endDateTime;
    std::string durationStr;
    std::string barSizeSetting;
    std::string whatToShow;
    bool useRTH = false;
    int formatDate = 2;
};

// One bar of a historical-data answer. With formatDate 2 `date` is Unix seconds for intraday
// bars and "yyyymmdd" for daily ones; the terminal writes a missing volume as -1.
struct BarData {
    std::string date;
    double open = 0.0, high = 0.0, low = 0.0, close = 0.0;
    double volume = 0.0;
    double wap = 0.0;
    std::int64_t barCount = 0;
};

}  // namespace corredor
