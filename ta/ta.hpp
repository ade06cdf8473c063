#pragma once
// Technical-analysis functions with TA-Lib's results. Every output has the input's length:
// real outputs are NaN before their first defined value, pattern outputs 0. Leading bars where
// any input is NaN are skipped; an input with no usable bar and a parameter outside its range
// throw ta::Error naming the function and the cause. Each function has a lookback beside it:
// the number of bars (after the leading NaNs) before its first defined value.
#include <span>
#include <string>
#include <vector>

#include "common/errores.hpp"

namespace ta {

class Error : public comun::Error {
public:
    using comun::Error::Error;
};

using Serie = std::span<const double>;
using Reales = std::vector<double>;
using Enteros = std::vector<int>;

struct Bandas {
    Reales superior, media, inferior;
};
struct Macd {
    Reales macd, senal, histograma;
};
// STOCH: slow %K and slow %D; STOCHRSI: fast %K and fast %D.
struct Estocastico {
    Reales k, d;
};
struct Aroon {
    Reales abajo, arriba;
};

// Moving averages and trend.
Reales SMA(Serie x, int periodo = 30);
Reales EMA(Serie x, int periodo = 30);
Reales WMA(Serie x, int periodo = 30);
Reales KAMA(Serie x, int periodo = 30);
Reales TRIX(Serie x, int periodo = 30);
Reales LINEARREG_SLOPE(Serie x, int periodo = 14);
Macd MACD(Serie x, int rapida = 12, int lenta = 26, int senal = 9);
Bandas BBANDS(Serie x, int periodo = 5, double desv_arriba = 2.0, double desv_abajo = 2.0);
Reales SAR(Serie alto, Serie bajo, double aceleracion = 0.02, double maximo = 0.2);
int SMA_lookback(int periodo = 30);
int EMA_lookback(int periodo = 30);
int WMA_lookback(int periodo = 30);
int KAMA_lookback(int periodo = 30);
int TRIX_lookback(int periodo = 30);
int LINEARREG_SLOPE_lookback(int periodo = 14);
int MACD_lookback(int rapida = 12, int lenta = 26, int senal = 9);
int BBANDS_lookback(int periodo = 5, double desv_arriba = 2.0, double desv_abajo = 2.0);
int SAR_lookback(double aceleracion = 0.02, double maximo = 0.2);

// Oscillators.
Reales RSI(Serie x, int periodo = 14);
Reales CMO(Serie x, int periodo = 14);
Reales ROC(Serie x, int periodo = 10);
Estocastico STOCH(Serie alto, Serie bajo, Serie cierre, int k_rapida = 5, int k_lenta = 3, int d_lenta = 3);
Estocastico STOCHRSI(Serie x, int periodo = 14, int k_rapida = 5, int d_rapida = 3);
Reales CCI(Serie alto, Serie bajo, Serie cierre, int periodo = 14);
Reales WILLR(Serie alto, Serie bajo, Serie cierre, int periodo = 14);
Reales ULTOSC(Serie alto, Serie bajo, Serie cierre, int periodo1 = 7, int periodo2 = 14, int periodo3 = 28);
Aroon AROON(Serie alto, Serie bajo, int periodo = 14);
int RSI_lookback(int periodo = 14);
int CMO_lookback(int periodo = 14);
int ROC_lookback(int periodo = 10);
int STOCH_lookback(int k_rapida = 5, int k_lenta = 3, int d_lenta = 3);
int STOCHRSI_lookback(int periodo = 14, int k_rapida = 5, int d_rapida = 3);
int CCI_lookback(int periodo = 14);
int WILLR_lookback(int periodo = 14);
int ULTOSC_lookback(int periodo1 = 7, int periodo2 = 14, int periodo3 = 28);
int AROON_lookback(int periodo = 14);

// Volatility and directional movement.
Reales ATR(Serie alto, Serie bajo, Serie cierre, int periodo = 14);
Reales PLUS_DI(Serie alto, Serie bajo, Serie cierre, int periodo = 14);
Reales MINUS_DI(Serie alto, Serie bajo, Serie cierre, int periodo = 14);
Reales ADX(Serie alto, Serie bajo, Serie cierre, int periodo = 14);
int ATR_lookback(int periodo = 14);
int PLUS_DI_lookback(int periodo = 14);
int MINUS_DI_lookback(int periodo = 14);
int ADX_lookback(int periodo = 14);

// Volume.
Reales OBV(Serie cierre, Serie volumen);
Reales MFI(Serie alto, Serie bajo, Serie cierre, Serie volumen, int periodo = 14);
Reales ADOSC(Serie alto, Serie bajo, Serie cierre, Serie volumen, int rapida = 3, int lenta = 10);
int OBV_lookback();
int MFI_lookback(int periodo = 14);
int ADOSC_lookback(int rapida = 3, int lenta = 10);

// Candle patterns over (open, high, low, close): +100/-100 (or ±80) where the bullish or
// bearish form ends at the bar, 0 elsewhere.
Enteros CDLENGULFING(Serie o, Serie h, Serie l, Serie c);
Enteros CDLHAMMER(Serie o, Serie h, Serie l, Serie c);
Enteros CDLSHOOTINGSTAR(Serie o, Serie h, Serie l, Serie c);
Enteros CDLMORNINGSTAR(Serie o, Serie h, Serie l, Serie c, double penetracion = 0.3);
Enteros CDLEVENINGSTAR(Serie o, Serie h, Serie l, Serie c, double penetracion = 0.3);
Enteros CDLMORNINGDOJISTAR(Serie o, Serie h, Serie l, Serie c, double penetracion = 0.3);
Enteros CDLEVENINGDOJISTAR(Serie o, Serie h, Serie l, Serie c, double penetracion = 0.3);
Enteros CDL3WHITESOLDIERS(Serie o, Serie h, Serie l, Serie c);
Enteros CDL3BLACKCROWS(Serie o, Serie h, Serie l, Serie c);
Enteros CDLHARAMI(Serie o, Serie h, Serie l, Serie c);
Enteros CDLPIERCING(Serie o, Serie h, Serie l, Serie c);
Enteros CDLDARKCLOUDCOVER(Serie o, Serie h, Serie l, Serie c, double penetracion = 0.5);
Enteros CDL3INSIDE(Serie o, Serie h, Serie l, Serie c);
Enteros CDL3OUTSIDE(Serie o, Serie h, Serie l, Serie c);
Enteros CDLMARUBOZU(Serie o, Serie h, Serie l, Serie c);
Enteros CDLBELTHOLD(Serie o, Serie h, Serie l, Serie c);
Enteros CDLKICKING(Serie o, Serie h, Serie l, Serie c);
// Lookback of a pattern by name (same names as patron()); throws ta::Error for an unknown name.
int CDL_lookback(const std::string& nombre);

// A pattern function by its name ("CDLENGULFING", ...), with the default penetrations;
// nullptr for a name that is not a known pattern.
using FuncionPatron = Enteros (*)(Serie o, Serie h, Serie l, Serie c);
FuncionPatron patron(const std::string& nombre);

}  // namespace ta
