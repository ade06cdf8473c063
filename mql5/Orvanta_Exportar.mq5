//+------------------------------------------------------------------+
//| Orvanta_Exportar.mq5                                             |
//| Escribe las velas de los símbolos y marcos elegidos en           |
//| MQL5/Files/Orvanta para importarlas en Orvanta.                  |
//+------------------------------------------------------------------+
#property copyright "Orvanta"
#property version   "1.00"
#property description "Exporta velas para Orvanta (MQL5/Files/Orvanta)."
#property script_show_inputs

input string Simbolos   = "";    // Símbolos separados por comas (vacío: el del gráfico)
input bool   ExportarM1 = false; // 1 minuto (M1)
input bool   ExportarM5 = false; // 5 minutos (M5)
input bool   ExportarH1 = true;  // 1 hora (H1)
input bool   ExportarD1 = true;  // Diario (D1)
input int    MaxBarras  = 0;     // Barras como mucho por archivo (0: todas)

#define CARPETA "Orvanta\\"
#define COLUMNAS "time,open,high,low,close,volume"
#define TROZO 2000

// Markets Orvanta compares against to find the broker server's clock.
string REFERENCIAS[] = {"EURUSD", "XAUUSD", "BTCUSD"};

bool EsPalabra(const ushort c)
{
   return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 128;
}

// A header value stays on its line and never holds " word=", which would start another key.
string Limpiar(string valor)
{
   StringReplace(valor, "\r", " ");
   StringReplace(valor, "\n", " ");
   int n = StringLen(valor);
   for(int i = 0; i < n; i++)
     {
      if(StringGetCharacter(valor, i) != '=')
         continue;
      int j = i - 1;
      while(j >= 0 && EsPalabra(StringGetCharacter(valor, j)))
         j--;
      if(j >= 0 && j < i - 1 && StringGetCharacter(valor, j) == ' ')
         StringSetCharacter(valor, i, ':');
     }
   return valor;
}

// Letters, digits, ".", "-" and "_" only; no leading dot, so the file is never hidden.
string NombreSeguro(const string simbolo)
{
   string r = simbolo;
   int n = StringLen(r);
   for(int i = 0; i < n; i++)
     {
      ushort c = StringGetCharacter(r, i);
      bool vale = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                  c == '.' || c == '-' || c == '_';
      if(!vale || (i == 0 && c == '.'))
         StringSetCharacter(r, i, '_');
     }
   return r;
}

// One byte per character, lines ending in LF.
bool Escribir(const int archivo, const string texto)
{
   uchar bytes[];
   int n = StringToCharArray(texto, bytes, 0, StringLen(texto), CP_ACP);
   return n == 0 || FileWriteArray(archivo, bytes, 0, n) == (uint)n;
}

string Cabecera(const string simbolo, const string marco)
{
   return "#OV1 simbolo=" + Limpiar(simbolo) +
          " tf=" + marco +
          " servidor=" + Limpiar(AccountInfoString(ACCOUNT_SERVER)) +
          " descripcion=" + Limpiar(SymbolInfoString(simbolo, SYMBOL_DESCRIPTION)) +
          " ruta=" + Limpiar(SymbolInfoString(simbolo, SYMBOL_PATH)) + "\n";
}

// The terminal may still be loading history: a few tries before giving up.
int Copiar(const string simbolo, const ENUM_TIMEFRAMES tf, MqlRates &barras[])
{
   ArraySetAsSeries(barras, false);
   for(int intento = 0; intento < 10; intento++)
     {
      int total = Bars(simbolo, tf);
      if(MaxBarras > 0 && total > MaxBarras)
         total = MaxBarras;
      if(total > 0)
        {
         int n = CopyRates(simbolo, tf, 0, total, barras);
         if(n > 0)
            return n;
        }
      Sleep(500);
     }
   return 0;
}

bool Exportar(const string simbolo, const ENUM_TIMEFRAMES tf, const string marco, const string nombre)
{
   MqlRates barras[];
   int n = Copiar(simbolo, tf, barras);
   if(n <= 0)
     {
      PrintFormat("Orvanta: %s %s sin velas (error %d)", simbolo, marco, GetLastError());
      return false;
     }
   int archivo = FileOpen(CARPETA + nombre, FILE_WRITE | FILE_BIN);
   if(archivo == INVALID_HANDLE)
     {
      PrintFormat("Orvanta: no puedo escribir %s (error %d)", nombre, GetLastError());
      return false;
     }
   int digitos = (int)SymbolInfoInteger(simbolo, SYMBOL_DIGITS);
   bool ok = Escribir(archivo, Cabecera(simbolo, marco)) && Escribir(archivo, COLUMNAS + "\n");
   string bloque = "";
   for(int i = 0; i < n && ok; i++)
     {
      bloque += IntegerToString((long)barras[i].time) + "," +
                DoubleToString(barras[i].open, digitos) + "," +
                DoubleToString(barras[i].high, digitos) + "," +
                DoubleToString(barras[i].low, digitos) + "," +
                DoubleToString(barras[i].close, digitos) + "," +
                IntegerToString(barras[i].tick_volume) + "\n";
      if((i + 1) % TROZO == 0 || i == n - 1)
        {
         ok = Escribir(archivo, bloque);
         bloque = "";
        }
     }
   FileClose(archivo);
   if(ok)
      PrintFormat("Orvanta: %s %s, %d velas en %s", simbolo, marco, n, nombre);
   return ok;
}

void OnStart()
{
   string lista[];
   int cuantos = 0;
   if(StringLen(Simbolos) == 0)
     {
      ArrayResize(lista, 1);
      lista[0] = _Symbol;
      cuantos = 1;
     }
   else
      cuantos = StringSplit(Simbolos, ',', lista);

   ENUM_TIMEFRAMES marcos[] = {PERIOD_M1, PERIOD_M5, PERIOD_H1, PERIOD_D1};
   string nombres[] = {"M1", "M5", "H1", "D1"};
   bool elegidos[4];
   elegidos[0] = ExportarM1;
   elegidos[1] = ExportarM5;
   elegidos[2] = ExportarH1;
   elegidos[3] = ExportarD1;

   int escritos = 0;
   for(int s = 0; s < cuantos; s++)
     {
      string simbolo = lista[s];
      StringTrimLeft(simbolo);
      StringTrimRight(simbolo);
      if(StringLen(simbolo) == 0)
         continue;
      if(!SymbolSelect(simbolo, true))
        {
         PrintFormat("Orvanta: el bróker no ofrece %s", simbolo);
         continue;
        }
      for(int m = 0; m < 4; m++)
         if(elegidos[m] && Exportar(simbolo, marcos[m], nombres[m], NombreSeguro(simbolo) + "_" + nombres[m] + ".csv"))
            escritos++;
     }
   for(int r = 0; r < ArraySize(REFERENCIAS); r++)
      if(SymbolSelect(REFERENCIAS[r], true))
         Exportar(REFERENCIAS[r], PERIOD_H1, "H1", "_ref_" + NombreSeguro(REFERENCIAS[r]) + "_H1.csv");

   PrintFormat("Orvanta: %d archivos en MQL5/Files/Orvanta", escritos);
}
//+------------------------------------------------------------------+
