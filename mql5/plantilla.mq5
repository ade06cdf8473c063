//+------------------------------------------------------------------+
//| {{NOMBRE}}
//| Creado por Orvanta {{VERSION}} el {{FECHA}}
//|
//| Reglas de la estrategia:
{{REGLAS}}
//+------------------------------------------------------------------+
#property copyright "Orvanta"
#property description "{{NOMBRE}}"

#include <Trade\Trade.mqh>

// ---- la estrategia, tal como se probó en el backtest
const string          NOMBRE_EA     = "{{NOMBRE}}";
const string          ID_ESTRATEGIA = "{{NOMBRE_CORTO}}";
const string          VERSION_ORVANTA = "{{VERSION}}";
const int             MODO          = {{MODO}};           // 0: riesgo por operación; 2: todo el capital
const double          RIESGO        = {{RIESGO}};         // % del capital en riesgo por operación
const double          APAL          = {{APAL}};           // apalancamiento máximo
const bool            RTH           = {{RTH}};            // solo señales en la sesión de Nueva York
const ulong           MAGIC         = {{MAGIC}};
const int             LADO          = {{LADO}};           // 1 compras, -1 ventas
const double          STOP          = {{STOP}};           // stop en ATR
const double          TP            = {{TP}};             // objetivo en veces el stop (0: sin objetivo)
const int             SALIDA        = {{SALIDA}};         // 0 fija, 1 arrastre, 2 señal contraria
const double          BE            = {{BE}};             // breakeven en múltiplos del riesgo (0: sin)
const int             BARRAS        = {{BARRAS}};         // velas como máximo en una operación
const bool            SESION        = {{SESION}};         // cierre al final de la sesión
const int             ENTRADA       = {{ENTRADA}};        // 0 a mercado, 1 orden stop, 2 orden límite
const double          ENTRADA_K     = {{ENTRADA_K}};      // distancia de la orden en ATR
const int             ENTRADA_VENCE = {{ENTRADA_VENCE}};  // velas de validez de la orden
const ENUM_TIMEFRAMES TFBASE        = {{TFBASE}};
const int             MINTF         = {{MINTF}};          // minutos de una vela de la estrategia
const int             AGRUPAR       = {{AGRUPAR}};        // segundos de las velas agrupadas (0: sin agrupar)
const int             HISTORIA      = {{HISTORIA}};       // velas de historia que se calculan
const double          FRACCION      = {{FRACCION}};       // parte del capital de este Expert Advisor

{{BIBLIOTECA}}
// ---- la señal en la vela i para el lado lado (positivo: compras)
bool Senal(int i, int lado)
  {
{{SENAL}}
  }

// ---- false en cuanto un filtro no pasa en la vela i
bool Filtros(int i)
  {
{{FILTROS}}
   return true;
  }

// ---- el reloj del servidor: lo dice la importación de Orvanta, que lo averiguó con las velas
enum ReglaReloj
  {
   REGLA_EUROPA,    // con horario de verano europeo
   REGLA_EEUU,      // con horario de verano de EE. UU.
   REGLA_NINGUNO    // sin cambio de hora
  };
input int        RelojInvierno = 2;             // Reloj del servidor: el N de "GMT+N en invierno" de la descripción del reloj en la importación de Orvanta
input ReglaReloj RelojRegla    = REGLA_EUROPA;  // Reloj del servidor: el cambio de hora de esa misma descripción

CTrade   Orden;
datetime UltimaBase = 0;        // inicio de la última vela base vista (hora del servidor)
double   UltimaDecidida = -1;   // inicio UTC de la última vela de la estrategia decidida

string TextoRegla()
  {
   if(RelojRegla == REGLA_EUROPA) return "europa";
   if(RelojRegla == REGLA_EEUU) return "eeuu";
   return "ninguno";
  }

bool EnProbador() { return MQLInfoInteger(MQL_TESTER) != 0 || MQLInfoInteger(MQL_OPTIMIZATION) != 0; }

// El reloj del terminal frente a las entradas; con un desacuerdo avisa y devuelve false.
bool RelojBien()
  {
   string m = MensajeReloj((long)TimeTradeServer(), (long)TimeGMT(), RelojInvierno, TextoRegla(), EnProbador());
   if(m == "") return true;
   Alert(NOMBRE_EA + ": " + m);
   return false;
  }

// Las velas cerradas de TFBASE en las series de la biblioteca, agrupadas si la estrategia usa
// velas de 4 horas o diarias (solo las ya cerradas); inicio_sig: inicio UTC de la vela que empieza.
bool CargarSeries(double &inicio_sig)
  {
   MqlRates r[];
   int por_vela = AGRUPAR > 0 ? AGRUPAR / PeriodSeconds(TFBASE) : 1;
   int n = CopyRates(_Symbol, TFBASE, 0, HISTORIA * por_vela + 1, r);
   if(n < 3) return false;
   n--;  // la última es la vela que acaba de empezar
   ArrayResize(O, n); ArrayResize(H, n); ArrayResize(L, n); ArrayResize(C, n); ArrayResize(V, n);
   ArrayResize(TS, n);
   for(int j = 0; j < n; j++)
     {
      O[j] = r[j].open; H[j] = r[j].high; L[j] = r[j].low; C[j] = r[j].close;
      V[j] = (double)r[j].tick_volume; TS[j] = (double)r[j].time;
     }
   N = n;
   PrepararTiempos(RelojInvierno, TextoRegla());
   SEG_BASE = PeriodSeconds(TFBASE);
   inicio_sig = (double)ServidorAUtc((long)r[n].time, RelojInvierno, TextoRegla());
   if(AGRUPAR > 0)
     {
      int m = Agrupar(AGRUPAR);
      if(m > 0 && T[m - 1] + AGRUPAR > inicio_sig)
        {
         m--;
         ArrayResize(O, m); ArrayResize(H, m); ArrayResize(L, m); ArrayResize(C, m); ArrayResize(V, m);
         ArrayResize(T, m);
         N = m;
        }
      CamposNY();
      SEG_BASE = AGRUPAR;
      inicio_sig = InicioIntervalo(inicio_sig, AGRUPAR);
     }
   return N > 1;
  }

bool TienePosicion()
  {
   for(int k = PositionsTotal() - 1; k >= 0; k--)
     {
      ulong ticket = PositionGetTicket(k);
      if(ticket > 0 && PositionGetInteger(POSITION_MAGIC) == (long)MAGIC && PositionGetString(POSITION_SYMBOL) == _Symbol)
         return true;
     }
   return false;
  }

void CerrarPosicion()
  {
   for(int k = PositionsTotal() - 1; k >= 0; k--)
     {
      ulong ticket = PositionGetTicket(k);
      if(ticket > 0 && PositionGetInteger(POSITION_MAGIC) == (long)MAGIC && PositionGetString(POSITION_SYMBOL) == _Symbol)
         Orden.PositionClose(ticket);
     }
  }

void BorrarPendiente()
  {
   for(int k = OrdersTotal() - 1; k >= 0; k--)
     {
      ulong ticket = OrderGetTicket(k);
      if(ticket > 0 && OrderGetInteger(ORDER_MAGIC) == (long)MAGIC && OrderGetString(ORDER_SYMBOL) == _Symbol)
         Orden.OrderDelete(ticket);
     }
  }

// El stop y el objetivo de la posición, los de la biblioteca.
void AjustarNiveles()
  {
   double tp = SALIDA == 0 ? NormalizeDouble(P_TGT, _Digits) : 0.0;
   double sl = NormalizeDouble(P_STOP, _Digits);
   for(int k = PositionsTotal() - 1; k >= 0; k--)
     {
      ulong ticket = PositionGetTicket(k);
      if(ticket == 0 || PositionGetInteger(POSITION_MAGIC) != (long)MAGIC || PositionGetString(POSITION_SYMBOL) != _Symbol)
         continue;
      if(MathAbs(PositionGetDouble(POSITION_SL) - sl) > _Point / 2 || MathAbs(PositionGetDouble(POSITION_TP) - tp) > _Point / 2)
         Orden.PositionModify(ticket, sl, tp);
     }
  }

// Lotes de una posición que vale la parte dada del capital al precio dado; 0 si no llega al mínimo.
double Lotes(double parte, double precio)
  {
   double valor_tick = SymbolInfoDouble(_Symbol, SYMBOL_TRADE_TICK_VALUE);
   double tam_tick = SymbolInfoDouble(_Symbol, SYMBOL_TRADE_TICK_SIZE);
   double paso = SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_STEP);
   if(parte <= 0 || precio <= 0 || valor_tick <= 0 || tam_tick <= 0 || paso <= 0) return 0.0;
   double por_lote = precio * valor_tick / tam_tick;
   double lotes = MathFloor(parte * AccountInfoDouble(ACCOUNT_EQUITY) / por_lote / paso) * paso;
   lotes = MathMin(lotes, SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_MAX));
   if(lotes < SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_MIN))
     {
      Print(NOMBRE_EA + ": el capital no llega al volumen mínimo del símbolo; no se opera esta señal.");
      return 0.0;
     }
   return lotes;
  }

int OnInit()
  {
   Orden.SetExpertMagicNumber(MAGIC);
   Operativa(LADO, STOP, TP, SALIDA, BE, BARRAS, SESION, ENTRADA, ENTRADA_K, ENTRADA_VENCE);
   if(!RelojBien()) return(INIT_FAILED);
   return(INIT_SUCCEEDED);
  }

void OnDeinit(const int reason)
  {
  }

void OnTick()
  {
   datetime t0 = iTime(_Symbol, TFBASE, 0);
   if(t0 == 0 || t0 == UltimaBase) return;
   UltimaBase = t0;
   if(!RelojBien())
     {
      ExpertRemove();
      return;
     }
   double inicio_sig = 0;
   if(!CargarSeries(inicio_sig)) return;
   int b = N - 1;
   if(T[b] <= UltimaDecidida) return;
   // Al empezar, la última vela cerró antes: se decide desde la siguiente, a su apertura.
   bool primera = UltimaDecidida < 0;
   UltimaDecidida = T[b];
   if(primera) return;

   double atr[];
   ATR(14, atr);
   bool dentro = EnSesionRegular(b, RTH, MINTF);
   bool senal = dentro && Senal(b, LADO) && Filtros(b);
   bool opuesta = SALIDA == 2 && dentro && Senal(b, -LADO) && Filtros(b);
   double abre = iOpen(_Symbol, TFBASE, 0);

   // El terminal cerró la posición con sus precios: la estrategia sigue sin ella.
   if(P_ESTADO == 2 && P_ENTRADA <= b && !TienePosicion()) Olvidar(b);
   int accion = Decidir(b, senal, opuesta, atr[b], abre, inicio_sig);

   if(P_ESTADO != 2 && TienePosicion()) CerrarPosicion();
   if(P_ESTADO != 1) BorrarPendiente();
   double lotes = 0;
   if(accion == ACC_ABRIR || accion == ACC_ORDEN)
      lotes = Lotes(ParteDelCapital(MODO, RIESGO, APAL, FRACCION, STOP, atr[b], abre), abre);
   if(accion == ACC_ABRIR)
     {
      double sl = NormalizeDouble(P_STOP, _Digits);
      double tp = SALIDA == 0 ? NormalizeDouble(P_TGT, _Digits) : 0.0;
      bool hecho = lotes > 0 && (LADO > 0 ? Orden.Buy(lotes, _Symbol, 0.0, sl, tp, NOMBRE_EA)
                                          : Orden.Sell(lotes, _Symbol, 0.0, sl, tp, NOMBRE_EA));
      if(!hecho) Olvidar(b);
     }
   else if(accion == ACC_ORDEN)
     {
      double nivel = NormalizeDouble(P_NIVEL, _Digits);
      double sl = NormalizeDouble(P_NIVEL - LADO * P_R, _Digits);
      // La biblioteca la cancela al vencer; el vencimiento del servidor, si lo admite, por si
      // el Expert Advisor no está en marcha entonces.
      datetime vence = t0 + ENTRADA_VENCE * MINTF * 60;
      ENUM_ORDER_TYPE_TIME tipo = ORDER_TIME_GTC;
      if((SymbolInfoInteger(_Symbol, SYMBOL_EXPIRATION_MODE) & SYMBOL_EXPIRATION_SPECIFIED) != 0) tipo = ORDER_TIME_SPECIFIED;
      else vence = 0;
      bool hecho = false;
      if(lotes > 0)
        {
         if(ENTRADA == 1)
            hecho = LADO > 0 ? Orden.BuyStop(lotes, nivel, _Symbol, sl, 0.0, tipo, vence, NOMBRE_EA)
                             : Orden.SellStop(lotes, nivel, _Symbol, sl, 0.0, tipo, vence, NOMBRE_EA);
         else
            hecho = LADO > 0 ? Orden.BuyLimit(lotes, nivel, _Symbol, sl, 0.0, tipo, vence, NOMBRE_EA)
                             : Orden.SellLimit(lotes, nivel, _Symbol, sl, 0.0, tipo, vence, NOMBRE_EA);
        }
      if(!hecho) Olvidar(b);
     }
   // El arrastre, el breakeven y, tras llenarse una orden, el objetivo.
   if(P_ESTADO == 2 && P_ENTRADA <= b) AjustarNiveles();
  }
