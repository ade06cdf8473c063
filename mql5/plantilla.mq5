//+------------------------------------------------------------------+
//| {{NOMBRE}}
//| Creado por Orvanta {{VERSION}} el {{FECHA}}
//|
//| Reglas de la estrategia:
{{REGLAS}}
//+------------------------------------------------------------------+
#property copyright "Orvanta"
#property description "{{NOMBRE}}"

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
const double          TP            = {{TP}};             // objetivo en ATR (0: sin objetivo)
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

int OnInit()
  {
   // Los indicadores de la biblioteca y la operativa aún no están escritos: no se opera con ellos.
   Alert(NOMBRE_EA + ": este Expert Advisor todavía no está terminado y no opera. " +
         "Espera a una versión de Orvanta que lo complete.");
   return(INIT_FAILED);
  }

void OnDeinit(const int reason)
  {
  }

void OnTick()
  {
  }
