//+------------------------------------------------------------------+
//| Orvanta · biblioteca de las series, los indicadores y las        |
//| utilidades que llama el código de la señal y de los filtros.     |
//+------------------------------------------------------------------+
// Cada nombre que llama el código de la señal y de los filtros está aquí con la forma en que
// ese código lo llama. Los cuerpos aún no están escritos: los indicadores dejan su resultado
// vacío, las pruebas dan false y la plantilla no arranca, así que nada opera con ellos.
//
// Escrita en un subconjunto de MQL5 que una reescritura mecánica convierte en C++: sin clases,
// sin arrays en orden de serie, sin llamadas al terminal; los arrays pasan por referencia
// ("double &x[]", "const double &x[]") y el código crea arrays dinámicos locales ("double a[], b[];").

// ---- series de velas, la más antigua primero
double O[], H[], L[], C[], V[];
int    N = 0;
int    NYDOW[], NYMES[], NYMIN[];   // Nueva York: día de la semana (lunes 0), mes (1 a 12), minuto del día

// Valor que falta, y la prueba de que no falta.
const double NV = -1.0e300;
bool ok(double x) { return x != NV; }

// N valores NV.
void Dim(double &x[])
  {
   ArrayResize(x, N);
   ArrayInitialize(x, NV);
  }

// ---- indicadores: N valores, NV donde no están definidos
void EMA(const double &src[], int n, double &out[])       { Dim(out); }
void SMA(const double &src[], int n, double &out[])       { Dim(out); }
void WMA(const double &src[], int n, double &out[])       { Dim(out); }
void KAMA(const double &src[], int n, double &out[])      { Dim(out); }
void RSI(const double &src[], int n, double &out[])       { Dim(out); }
void ROC(const double &src[], int n, double &out[])       { Dim(out); }
void PENDIENTE(const double &src[], int n, double &out[]) { Dim(out); }
void STOCHK(const double &alto[], const double &bajo[], const double &cierre[], int n, double &out[]) { Dim(out); }
void ATR(int n, double &out[])   { Dim(out); }
void ADX(int n, double &out[])   { Dim(out); }
void CCI(int n, double &out[])   { Dim(out); }
void MFI(int n, double &out[])   { Dim(out); }
void WILLR(int n, double &out[]) { Dim(out); }
void DMI(int n, double &mas[], double &menos[])    { Dim(mas); Dim(menos); }
void AROON(int n, double &abajo[], double &arriba[]) { Dim(abajo); Dim(arriba); }
void SAR(double paso, double maximo, double &out[]) { Dim(out); }
void SUPERTREND(int n, double mult, double &out[])  { Dim(out); }
void BBANDS(const double &src[], int n, double k, double &sup[], double &med[], double &inf[]) { Dim(sup); Dim(med); Dim(inf); }
void ICHIMOKU(double &tenkan[], double &kijun[], double &span_a[], double &span_b[]) { Dim(tenkan); Dim(kijun); Dim(span_a); Dim(span_b); }
void OBV(double &out[])    { Dim(out); }
void ULTOSC(double &out[]) { Dim(out); }
void VWAP(double &out[])   { Dim(out); }
void ADOSC(double &out[])  { Dim(out); }
void DIARIO(double &alto[], double &bajo[], double &cierre[]) { Dim(alto); Dim(bajo); Dim(cierre); }

// ---- utilidades
bool   Cruza(const double &a[], const double &b[], int i)                 { return false; }
bool   CruzaNivel(const double &x[], double nivel, int i, bool sube)      { return false; }
bool   SubeSobre(const double &x[], double nivel, int i)                  { return false; }
bool   BajaBajo(const double &x[], double nivel, int i)                   { return false; }
bool   Mayor(double a, double b)                                          { return false; }
bool   Menor(double a, double b)                                          { return false; }
double MaxPrevio(const double &x[], int i, int n)                         { return NV; }
double MinPrevio(const double &x[], int i, int n)                         { return NV; }
double MaxV(const double &x[], int fin, int n)                            { return NV; }
double MinV(const double &x[], int fin, int n)                            { return NV; }
double Mediana(const double &x[], int i, int n)                           { return NV; }
void   Restar(const double &a[], const double &b[], double &out[])        { Dim(out); }
void   PorK(const double &a[], double k, double &out[])                   { Dim(out); }
int    PosEnDia(int i)                                                    { return -1; }
// El patrón de velas nombrado en la vela i: positivo alcista, negativo bajista, 0 ninguno.
int    PATRON(const string nombre, int i)                                 { return 0; }

// ---- temporalidades superiores
// Pone en las series las velas de tantos segundos ya cerradas en la vela base ib; devuelve el
// índice de la última, negativo si no hay ninguna.
int  PrepararSup(int segundos, int ib) { return -1; }
// Devuelve a las series sus velas base.
void RestaurarBase() { }
