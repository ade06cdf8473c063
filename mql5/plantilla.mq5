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
const bool            BOLSA_INTRADIA = {{RTH}};           // acciones o ETF en velas de 1 minuto a 1 hora
const ulong           MAGIC         = {{MAGIC}};
const int             LADO          = {{LADO}};           // 1 compras, -1 ventas, 0 las dos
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
double   ParteOrden = 0;        // parte del capital de la orden pendiente
bool     OrdenLlenada = false;  // la orden pendiente se llenó y su stop y su tamaño ya son los del backtest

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

// La posición elegida con su ticket es de este Expert Advisor en este símbolo.
bool Nuestra(ulong ticket)
  {
   return ticket > 0 && PositionGetInteger(POSITION_MAGIC) == (long)MAGIC && PositionGetString(POSITION_SYMBOL) == _Symbol;
  }
// Y la orden elegida.
bool NuestraOrden(ulong ticket)
  {
   return ticket > 0 && OrderGetInteger(ORDER_MAGIC) == (long)MAGIC && OrderGetString(ORDER_SYMBOL) == _Symbol;
  }

bool TienePosicion()
  {
   for(int k = PositionsTotal() - 1; k >= 0; k--)
     {
      ulong ticket = PositionGetTicket(k);
      if(Nuestra(ticket))
         return true;
     }
   return false;
  }

void CerrarPosicion()
  {
   for(int k = PositionsTotal() - 1; k >= 0; k--)
     {
      ulong ticket = PositionGetTicket(k);
      if(Nuestra(ticket))
         Orden.PositionClose(ticket);
     }
  }

void BorrarPendiente()
  {
   for(int k = OrdersTotal() - 1; k >= 0; k--)
     {
      ulong ticket = OrderGetTicket(k);
      if(NuestraOrden(ticket))
         Orden.OrderDelete(ticket);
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

// Cierra a mercado si el precio ya pasó el stop o el objetivo (0: sin objetivo) de la posición del
// lado dado: el backtest sale en la apertura que lo pasa. Devuelve si cerró.
bool CerrarSiPasado(int lado, double sl, double tp)
  {
   double precio = SymbolInfoDouble(_Symbol, lado > 0 ? SYMBOL_BID : SYMBOL_ASK);
   bool pasado = lado > 0 ? (precio <= sl || (tp > 0 && precio >= tp)) : (precio >= sl || (tp > 0 && precio <= tp));
   if(pasado) CerrarPosicion();
   return pasado;
  }

// El stop y el objetivo (0: sin objetivo) en las posiciones de este Expert Advisor.
void PonerNiveles(double sl, double tp)
  {
   for(int k = PositionsTotal() - 1; k >= 0; k--)
     {
      ulong ticket = PositionGetTicket(k);
      if(!Nuestra(ticket))
         continue;
      if(MathAbs(PositionGetDouble(POSITION_SL) - sl) > _Point / 2 || MathAbs(PositionGetDouble(POSITION_TP) - tp) > _Point / 2)
         Orden.PositionModify(ticket, sl, tp);
     }
  }

// El stop y el objetivo de la posición, los de la biblioteca; si el precio ya los pasó, se sale.
void AjustarNiveles()
  {
   double tp = SALIDA == 0 ? NormalizeDouble(P_TGT, _Digits) : 0.0;
   double sl = NormalizeDouble(P_STOP, _Digits);
   if(!CerrarSiPasado(P_LADO, sl, tp)) PonerNiveles(sl, tp);
  }

// La orden pendiente se llenó en precio: el backtest pone el stop a r de ese precio y el tamaño a
// ese precio, también cuando un hueco la llenó más allá de su nivel.
void AjustarLlenado()
  {
   double volumen = 0, precio = 0;
   ulong primera = 0;
   for(int k = PositionsTotal() - 1; k >= 0; k--)
     {
      ulong ticket = PositionGetTicket(k);
      if(!Nuestra(ticket))
         continue;
      volumen += PositionGetDouble(POSITION_VOLUME);
      precio = PositionGetDouble(POSITION_PRICE_OPEN);
      primera = ticket;
     }
   if(primera == 0) return;
   double sl = NormalizeDouble(precio - P_LADO * P_R, _Digits);
   if(CerrarSiPasado(P_LADO, sl, 0.0)) return;
   double quiero = Lotes(ParteOrden, precio);
   double paso = SymbolInfoDouble(_Symbol, SYMBOL_VOLUME_STEP);
   double falta = quiero > 0 && paso > 0 ? MathRound((quiero - volumen) / paso) * paso : 0.0;
   if(falta < 0) Orden.PositionClosePartial(primera, -falta);
   else if(falta > 0)
     {
      if(P_LADO > 0) Orden.Buy(falta, _Symbol, 0.0, sl, 0.0, NOMBRE_EA);
      else Orden.Sell(falta, _Symbol, 0.0, sl, 0.0, NOMBRE_EA);
     }
   // Su objetivo llega en la vela siguiente, con los de la biblioteca.
   PonerNiveles(sl, 0.0);
  }

// La orden pendiente vence al final de la vela de la estrategia que empieza en t0 (hora del
// servidor; inicio_sig, su inicio en UTC): el backtest la deja llenarse en sus ENTRADA_VENCE
// velas siguientes, estén lo lejos que estén en el tiempo, y esta es la última.
void VencerAlFinal(datetime t0, double inicio_sig)
  {
   if((SymbolInfoInteger(_Symbol, SYMBOL_EXPIRATION_MODE) & SYMBOL_EXPIRATION_SPECIFIED) == 0) return;
   datetime fin = t0 + (datetime)(inicio_sig + SEG_BASE - (double)ServidorAUtc((long)t0, RelojInvierno, TextoRegla()));
   for(int k = OrdersTotal() - 1; k >= 0; k--)
     {
      ulong ticket = OrderGetTicket(k);
      if(!NuestraOrden(ticket))
         continue;
      if((datetime)OrderGetInteger(ORDER_TIME_EXPIRATION) != fin)
         Orden.OrderModify(ticket, OrderGetDouble(ORDER_PRICE_OPEN), OrderGetDouble(ORDER_SL), OrderGetDouble(ORDER_TP),
                           ORDER_TIME_SPECIFIED, fin);
     }
  }

// Pone la orden de entrada de la biblioteca, con el tamaño a su nivel; si el precio ya pasó el
// nivel, el backtest la llena en esta apertura: entra a mercado.
bool PonerOrden(double parte)
  {
   ParteOrden = parte;
   OrdenLlenada = false;
   double nivel = NormalizeDouble(P_NIVEL, _Digits);
   double precio = SymbolInfoDouble(_Symbol, P_LADO > 0 ? SYMBOL_ASK : SYMBOL_BID);
   bool arriba = (ENTRADA == 1) == (P_LADO > 0);
   if(arriba ? precio >= nivel : precio <= nivel)
     {
      double lotes = Lotes(parte, precio);
      double sl = NormalizeDouble(precio - P_LADO * P_R, _Digits);
      OrdenLlenada = true;
      return lotes > 0 && (P_LADO > 0 ? Orden.Buy(lotes, _Symbol, 0.0, sl, 0.0, NOMBRE_EA)
                                      : Orden.Sell(lotes, _Symbol, 0.0, sl, 0.0, NOMBRE_EA));
     }
   double lotes = Lotes(parte, nivel);
   double sl = NormalizeDouble(P_NIVEL - P_LADO * P_R, _Digits);
   if(lotes <= 0) return false;
   if(ENTRADA == 1)
      return P_LADO > 0 ? Orden.BuyStop(lotes, nivel, _Symbol, sl, 0.0, ORDER_TIME_GTC, 0, NOMBRE_EA)
                        : Orden.SellStop(lotes, nivel, _Symbol, sl, 0.0, ORDER_TIME_GTC, 0, NOMBRE_EA);
   return P_LADO > 0 ? Orden.BuyLimit(lotes, nivel, _Symbol, sl, 0.0, ORDER_TIME_GTC, 0, NOMBRE_EA)
                     : Orden.SellLimit(lotes, nivel, _Symbol, sl, 0.0, ORDER_TIME_GTC, 0, NOMBRE_EA);
  }

int OnInit()
  {
   Orden.SetExpertMagicNumber(MAGIC);
   Operativa(LADO, STOP, TP, SALIDA, BE, BARRAS, SESION, ENTRADA, ENTRADA_K, ENTRADA_VENCE);
   UltimaBase = 0;
   UltimaDecidida = -1;
   ParteOrden = 0;
   OrdenLlenada = false;
   if(!RelojBien()) return(INIT_FAILED);
   if(BOLSA_INTRADIA)
      Print(NOMBRE_EA + ": opera en todas las velas del gráfico, como el backtest en las de sus datos; el gráfico " +
            "debe tener el mismo horario que ellos (con o sin el horario extendido).");
   return(INIT_SUCCEEDED);
  }

void OnDeinit(const int reason)
  {
  }

void OnTick()
  {
   // Una orden pendiente que se llenó: su stop y su tamaño, los del backtest a ese precio.
   if(P_ESTADO == 1 && !OrdenLlenada && TienePosicion())
     {
      AjustarLlenado();
      OrdenLlenada = true;
     }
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
   // Las señales de los dos lados en todas las velas, como el backtest: la de un lado es la
   // contraria del otro.
   bool compra = (LADO >= 0 || SALIDA == 2) && Senal(b, 1) && Filtros(b);
   bool venta = (LADO <= 0 || SALIDA == 2) && Senal(b, -1) && Filtros(b);
   double abre = iOpen(_Symbol, TFBASE, 0);

   bool hay = TienePosicion();
   int accion = Decidir(b, compra, venta, atr[b], abre, inicio_sig);
   // El terminal cerró la posición con sus precios y la vela b no la ve salir: salió en esta
   // apertura, que pasó su stop o su objetivo; la estrategia sigue sin ella desde aquí.
   if(P_ESTADO == 2 && P_ENTRADA <= b && !hay) Olvidar(b + 1);

   // Una posición que la biblioteca no tiene ni espera de su orden se cierra.
   if(P_ESTADO == 0 && TienePosicion()) CerrarPosicion();
   if(P_ESTADO != 1) BorrarPendiente();
   if(accion == ACC_ABRIR)
     {
      double lotes = Lotes(ParteDelCapital(MODO, RIESGO, APAL, FRACCION, STOP, atr[b], abre), abre);
      double sl = NormalizeDouble(P_STOP, _Digits);
      double tp = SALIDA == 0 ? NormalizeDouble(P_TGT, _Digits) : 0.0;
      bool hecho = lotes > 0 && (P_LADO > 0 ? Orden.Buy(lotes, _Symbol, 0.0, sl, tp, NOMBRE_EA)
                                            : Orden.Sell(lotes, _Symbol, 0.0, sl, tp, NOMBRE_EA));
      if(!hecho) Olvidar(b);
     }
   else if(accion == ACC_ORDEN)
     {
      if(!PonerOrden(ParteDelCapital(MODO, RIESGO, APAL, FRACCION, STOP, atr[b], abre))) Olvidar(b);
     }
   // La última vela en que la orden puede llenarse: vence al final de ella.
   if(P_ESTADO == 1 && !OrdenLlenada && b + 1 >= P_VENCE) VencerAlFinal(t0, inicio_sig);
   // El arrastre, el breakeven y, tras llenarse una orden, el objetivo.
   if(P_ESTADO == 2 && P_ENTRADA <= b) AjustarNiveles();
  }
