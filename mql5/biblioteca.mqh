//+------------------------------------------------------------------+
//| Orvanta · biblioteca de las series, los indicadores y las        |
//| utilidades que llama el código de la señal y de los filtros.     |
//+------------------------------------------------------------------+
// Calcula lo mismo que el laboratorio de Orvanta, vela a vela, para que el Expert Advisor opere
// donde operó el backtest. Se comprueba compilada como C++, así que está escrita en un
// subconjunto de MQL5 que una reescritura mecánica convierte en C++. Reglas del subconjunto:
//  - Arrays dinámicos locales solo como "double a[], b[];" o "int k[];"; parámetros array solo
//    como "double &x[]", "const double &x[]", "int &x[]" o "const int &x[]". Los arrays fijos
//    ("double nv[2];") quedan como están.
//  - Sin clases ni estructuras, sin plantillas, sin arrays en orden de serie, sin #include ni
//    #import, sin llamadas al terminal.
//  - Solo estas funciones de MQL5: MathMax, MathMin, MathAbs, MathSqrt, MathFloor, MathLog,
//    MathPow, ArrayResize, ArraySize, ArrayInitialize, IntegerToString.
//  - Cada función se define antes de la primera que la llama.
//  - Los arrays se indexan siempre dentro de su tamaño: el terminal detiene el Expert Advisor
//    en un índice fuera de rango.
//
// Valor que falta: NV, un número positivo que ninguna vela alcanza, no NaN. Las comparaciones
// pasan por ok, Mayor y Menor, que dan false con un valor que falta, como las del laboratorio con
// NaN; y como es positivo, un múltiplo suyo por un factor positivo queda por encima de toda vela:
// "Mayor(V[i], k * mv[i])" y "C[i] >= MaxV(...) * (1 - p)" dan false mientras la media o el
// máximo faltan.

// ---- series de velas, la más antigua primero
double O[], H[], L[], C[], V[];
int    N = 0;
int    NYDOW[], NYMES[], NYMIN[];   // Nueva York: día de la semana (lunes 0), mes (1 a 12), minuto del día
int    NYDIA[];                     // Nueva York: fecha civil de la vela, en días desde 1970-01-01

// Valor que falta, y la prueba de que no falta.
const double NV = 1.0e300;
bool ok(double x) { return x != NV; }

// N valores NV.
void Dim(double &x[])
  {
   ArrayResize(x, N);
   ArrayInitialize(x, NV);
  }

// ---- ayudas internas
// Las pruebas de cero de los indicadores clásicos.
bool EsCero(double v) { return -1e-14 < v && v < 1e-14; }

// Primera vela en la que x tiene valor; N si no lo tiene en ninguna.
int Primero(const double &x[])
  {
   for(int i = 0; i < N; i++)
      if(ok(x[i])) return i;
   return N;
  }

// Primera vela en la que las tres series tienen valor.
int Primero3(const double &a[], const double &b[], const double &c[])
  {
   for(int i = 0; i < N; i++)
      if(ok(a[i]) && ok(b[i]) && ok(c[i])) return i;
   return N;
  }

// Primera vela con máximo, mínimo, cierre y, si se pide, volumen.
int PrimeraVela(bool volumen)
  {
   for(int i = 0; i < N; i++)
      if(ok(H[i]) && ok(L[i]) && ok(C[i]) && (!volumen || ok(V[i]))) return i;
   return N;
  }

// Rango verdadero de la vela i (i > 0).
double RangoVerdadero(int i)
  {
   double mayor = H[i] - L[i];
   double a = MathAbs(C[i - 1] - H[i]), z = MathAbs(C[i - 1] - L[i]);
   if(a > mayor) mayor = a;
   if(z > mayor) mayor = z;
   return mayor;
  }

// Media simple de n valores de x desde la vela b: suma la nueva, divide, quita la más antigua.
void MediaSimple(const double &x[], int b, int n, double &out[])
  {
   if(N - b < n) return;
   double total = 0;
   int i = b;
   for(; i < b + n - 1; i++) total += x[i];
   for(int atras = b; i < N; i++, atras++)
     {
      total += x[i];
      double t = total;
      total -= x[atras];
      out[i] = t / n;
     }
  }

// Máximo (mayor true) o mínimo de x[fin - n + 1] .. x[fin]; NV si falta alguno.
double Extremo(const double &x[], int fin, int n, bool mayor)
  {
   if(n < 1 || fin - n + 1 < 0) return NV;
   double r = x[fin];
   for(int j = fin - n + 1; j <= fin; j++)
     {
      if(!ok(x[j])) return NV;
      if(mayor ? x[j] > r : x[j] < r) r = x[j];
     }
   return r;
  }

// ---- indicadores: N valores, NV donde no están definidos
void EMA(const double &src[], int n, double &out[])
  {
   Dim(out);
   int b = Primero(src);
   if(n < 2 || N - b < n) return;
   double k = 2.0 / (n + 1);
   double total = 0;
   for(int i = b; i < b + n; i++) total += src[i];
   double previo = total / n;
   out[b + n - 1] = previo;
   for(int i = b + n; i < N; i++)
     {
      previo = ((src[i] - previo) * k) + previo;
      out[i] = previo;
     }
  }

void SMA(const double &src[], int n, double &out[])
  {
   Dim(out);
   if(n < 2) return;
   MediaSimple(src, Primero(src), n, out);
  }

// Pesos 1 .. n, el más reciente el mayor.
void WMA(const double &src[], int n, double &out[])
  {
   Dim(out);
   int b = Primero(src);
   if(n < 2 || N - b < n) return;
   double divisor = (n * (n + 1)) / 2;
   double simple = 0, ponderada = 0, saliente = 0;
   int i = b;
   for(; i < b + n - 1; i++)
     {
      simple += src[i];
      ponderada += src[i] * (i - b + 1);
     }
   for(int atras = b; i < N; i++, atras++)
     {
      simple += src[i];
      simple -= saliente;
      ponderada += src[i] * n;
      saliente = src[atras];
      out[i] = ponderada / divisor;
      ponderada -= simple;
     }
  }

// Media adaptativa de Kaufman: la eficiencia del movimiento fija la constante entre la de 2 y
// la de 30 velas, al cuadrado.
void KAMA(const double &src[], int n, double &out[])
  {
   Dim(out);
   int b = Primero(src);
   if(n < 2 || N - b <= n) return;
   double lenta = 2.0 / (30.0 + 1.0);
   double diferencia = 2.0 / (2.0 + 1.0) - lenta;
   double recorrido = 0;
   for(int i = b; i < b + n; i++) recorrido += MathAbs(src[i] - src[i + 1]);
   double kama = src[b + n - 1];
   double saliente = src[b];
   for(int i = b + n, atras = b; i < N; i++, atras++)
     {
      double neto = src[i] - src[atras];
      if(i > b + n)
        {
         recorrido -= MathAbs(saliente - src[atras]);
         recorrido += MathAbs(src[i] - src[i - 1]);
        }
      saliente = src[atras];
      double eficiencia = (recorrido <= neto || EsCero(recorrido)) ? 1.0 : MathAbs(neto / recorrido);
      double constante = (eficiencia * diferencia) + lenta;
      constante *= constante;
      kama = ((src[i] - kama) * constante) + kama;
      out[i] = kama;
     }
  }

// Suavizado de Wilder de subidas y bajadas.
void RSI(const double &src[], int n, double &out[])
  {
   Dim(out);
   int b = Primero(src);
   if(n < 2 || N - b <= n) return;
   double ganancia = 0, perdida = 0, previo = src[b];
   for(int i = b + 1; i <= b + n; i++)
     {
      double d = src[i] - previo;
      previo = src[i];
      if(d < 0) perdida -= d;
      else ganancia += d;
     }
   perdida /= n;
   ganancia /= n;
   out[b + n] = EsCero(ganancia + perdida) ? 0.0 : 100.0 * (ganancia / (ganancia + perdida));
   double resto = n - 1;
   for(int i = b + n + 1; i < N; i++)
     {
      double d = src[i] - previo;
      previo = src[i];
      perdida *= resto;
      ganancia *= resto;
      if(d < 0) perdida -= d;
      else ganancia += d;
      perdida /= n;
      ganancia /= n;
      out[i] = EsCero(ganancia + perdida) ? 0.0 : 100.0 * (ganancia / (ganancia + perdida));
     }
  }

// Cambio en % sobre n velas; 0 donde el valor antiguo es 0.
void ROC(const double &src[], int n, double &out[])
  {
   Dim(out);
   if(n < 1) return;
   for(int i = Primero(src) + n; i < N; i++)
      out[i] = src[i - n] != 0 ? ((src[i] / src[i - n]) - 1.0) * 100.0 : 0.0;
  }

// Pendiente de la recta de mínimos cuadrados de las últimas n velas; las sumas se toman de
// nuevo en cada vela, de la más antigua a la más nueva, para no arrastrar redondeos.
void PENDIENTE(const double &src[], int n, double &out[])
  {
   Dim(out);
   int b = Primero(src);
   if(n < 2 || N - b < n) return;
   double p = n;
   double suma_x = p * (p - 1) * 0.5;
   double suma_x2 = p * (p - 1) * (2 * p - 1) / 6;
   double divisor = suma_x * suma_x - p * suma_x2;
   for(int i = b + n - 1; i < N; i++)
     {
      double y = 0, xy = 0;
      for(int atras = n - 1; atras >= 0; atras--)
        {
         y += src[i - atras];
         xy += atras * src[i - atras];
        }
      out[i] = (p * xy - suma_x * y) / divisor;
     }
  }

// %K rápido del estocástico de n velas (0 a 100; 0 sin rango), definido desde donde lo estaría
// su %D de 3 velas: lo que el laboratorio toma del RSI estocástico, y lo que suaviza en 3 velas
// para el %K lento, que así queda sin valor hasta donde lo estaría su %D lento.
void STOCHK(const double &alto[], const double &bajo[], const double &cierre[], int n, double &out[])
  {
   Dim(out);
   int b = Primero3(alto, bajo, cierre);
   if(n < 1) return;
   for(int i = b + n + 1; i < N; i++)
     {
      double maximo = Extremo(alto, i, n, true), minimo = Extremo(bajo, i, n, false);
      double rango = (maximo - minimo) / 100.0;
      out[i] = rango != 0 ? (cierre[i] - minimo) / rango : 0.0;
     }
  }

void ATR(int n, double &out[])
  {
   Dim(out);
   int b = PrimeraVela(false);
   if(n < 1) return;
   if(n == 1)
     {
      for(int i = b + 1; i < N; i++) out[i] = RangoVerdadero(i);
      return;
     }
   if(N - b <= n) return;
   double total = 0;
   for(int i = b + 1; i <= b + n; i++) total += RangoVerdadero(i);
   double previo = total / n;
   out[b + n] = previo;
   double resto = n - 1;
   for(int i = b + n + 1; i < N; i++)
     {
      previo *= resto;
      previo += RangoVerdadero(i);
      previo /= n;
      out[i] = previo;
     }
  }

// Movimiento direccional de la vela i (i > 0): +DM y -DM.
void Movimiento(int i, double &mas, double &menos)
  {
   double sube = H[i] - H[i - 1], baja = L[i - 1] - L[i];
   mas = (sube > 0 && sube > baja) ? sube : 0.0;
   menos = (baja > 0 && sube < baja) ? baja : 0.0;
  }

// Sumas de Wilder de +DM, -DM y el rango verdadero de n velas, desde la vela b + n.
void SumasWilder(int b, int n, double &mas[], double &menos[], double &rango[])
  {
   Dim(mas);
   Dim(menos);
   Dim(rango);
   double dm = 0, dn = 0;
   double sm = 0, sn = 0, sr = 0;
   for(int i = b + 1; i < b + n; i++)
     {
      Movimiento(i, dm, dn);
      if(dm > 0) sm += dm;
      if(dn > 0) sn += dn;
      sr += RangoVerdadero(i);
     }
   for(int i = b + n; i < N; i++)
     {
      Movimiento(i, dm, dn);
      sm = dm > 0 ? sm - (sm / n) + dm : sm - (sm / n);
      sn = dn > 0 ? sn - (sn / n) + dn : sn - (sn / n);
      sr = sr - (sr / n) + RangoVerdadero(i);
      mas[i] = sm;
      menos[i] = sn;
      rango[i] = sr;
     }
  }

void ADX(int n, double &out[])
  {
   Dim(out);
   int b = PrimeraVela(false);
   int lb = 2 * n - 1;
   if(n < 2 || N - b <= lb) return;
   double sm[], sn[], sr[];
   SumasWilder(b, n, sm, sn, sr);
   double suma = 0, adx = 0;
   for(int i = b + n; i < N; i++)
     {
      // DX de la vela; sin rango o sin movimiento no hay DX y la media sigue como estaba.
      double dx = -1;
      if(!EsCero(sr[i]))
        {
         double menos = 100.0 * (sn[i] / sr[i]), mas = 100.0 * (sm[i] / sr[i]);
         if(!EsCero(menos + mas)) dx = 100.0 * (MathAbs(menos - mas) / (menos + mas));
        }
      if(i <= b + lb)
        {
         if(dx >= 0) suma += dx;
         if(i == b + lb)
           {
            adx = suma / n;
            out[i] = adx;
           }
         continue;
        }
      if(dx >= 0) adx = ((adx * (n - 1)) + dx) / n;
      out[i] = adx;
     }
  }

// Índices direccionales +DI y -DI.
void DMI(int n, double &mas[], double &menos[])
  {
   Dim(mas);
   Dim(menos);
   int b = PrimeraVela(false);
   if(n < 1 || N - b <= n) return;
   if(n == 1)
     {
      double dm = 0, dn = 0;
      for(int i = b + 1; i < N; i++)
        {
         Movimiento(i, dm, dn);
         double r = RangoVerdadero(i);
         mas[i] = (dm > 0 && !EsCero(r)) ? 100.0 * (dm / r) : 0.0;
         menos[i] = (dn > 0 && !EsCero(r)) ? 100.0 * (dn / r) : 0.0;
        }
      return;
     }
   double sm[], sn[], sr[];
   SumasWilder(b, n, sm, sn, sr);
   for(int i = b + n; i < N; i++)
     {
      mas[i] = EsCero(sr[i]) ? 0.0 : 100.0 * (sm[i] / sr[i]);
      menos[i] = EsCero(sr[i]) ? 0.0 : 100.0 * (sn[i] / sr[i]);
     }
  }

// (precio típico - su media) / (0,015 * desviación media). La media se suma en el orden de un
// anillo de n casillas (la vela j en la casilla j mod n): cerca de la media el numerador guarda
// solo las cifras que deja ese redondeo. Una ventana de precios típicos iguales da 0.
void CCI(int n, double &out[])
  {
   Dim(out);
   int b = PrimeraVela(false);
   if(n < 2 || N - b < n) return;
   double tp[];
   Dim(tp);
   for(int i = b; i < N; i++) tp[i] = (H[i] + L[i] + C[i]) / 3.0;
   double s[4];
   int iguales = 0;
   for(int i = b; i < N; i++)
     {
      iguales = (i > b && tp[i] == tp[i - 1]) ? iguales + 1 : 1;
      if(i < b + n - 1) continue;
      int r = i - b;
      double total = 0;
      for(int j = 0; j < n; j++) total += tp[b + r - (r - j) % n];
      double media = total / n;
      s[0] = 0;
      s[1] = 0;
      s[2] = 0;
      s[3] = 0;
      int bloques = n - n % 4;
      for(int j = 0; j < n; j++)
         s[j < bloques ? j % 4 : 0] += MathAbs(tp[b + r - (r - j) % n] - media);
      double desviacion = ((s[0] + s[1]) + (s[2] + s[3])) / n;
      double distancia = tp[i] - media;
      out[i] = (distancia != 0 && desviacion != 0) ? distancia / (0.015 * desviacion) : 0.0;
      if(iguales >= n) out[i] = 0.0;
     }
  }

// Parte del flujo de dinero de n velas que llegó con el precio típico al alza; 0 si el flujo
// de la ventana es menor que 1.
void MFI(int n, double &out[])
  {
   Dim(out);
   int b = PrimeraVela(true);
   if(n < 2 || N - b <= n) return;
   double positivo[], negativo[];
   ArrayResize(positivo, n);
   ArrayResize(negativo, n);
   ArrayInitialize(positivo, 0.0);
   ArrayInitialize(negativo, 0.0);
   double sp = 0, sn = 0;
   double previo = (H[b] + L[b] + C[b]) / 3.0;
   for(int i = b + 1; i < N; i++)
     {
      int r = (i - b) % n;
      if(i - b > n)
        {
         sp -= positivo[r];
         sn -= negativo[r];
        }
      double tipico = (H[i] + L[i] + C[i]) / 3.0;
      double cambio = tipico - previo;
      previo = tipico;
      double flujo = tipico * V[i];
      negativo[r] = cambio < 0 ? flujo : 0.0;
      positivo[r] = cambio > 0 ? flujo : 0.0;
      sn += negativo[r];
      sp += positivo[r];
      if(i - b < n) continue;
      out[i] = sp + sn < 1.0 ? 0.0 : 100.0 * (sp / (sp + sn));
     }
  }

// %R de Williams: -100 .. 0; una ventana sin rango da 0.
void WILLR(int n, double &out[])
  {
   Dim(out);
   int b = PrimeraVela(false);
   if(n < 2 || N - b < n) return;
   for(int i = b + n - 1; i < N; i++)
     {
      double maximo = Extremo(H, i, n, true), minimo = Extremo(L, i, n, false);
      double rango = (maximo - minimo) / (-100.0);
      out[i] = rango != 0 ? (maximo - C[i]) / rango : 0.0;
     }
  }

// Lo reciente que es el mínimo (abajo) y el máximo (arriba) de las últimas n + 1 velas, 0 .. 100;
// en un empate cuenta la vela más nueva.
void AROON(int n, double &abajo[], double &arriba[])
  {
   Dim(abajo);
   Dim(arriba);
   int b = PrimeraVela(false);
   if(n < 2 || N - b <= n) return;
   double factor = 100.0 / n;
   for(int i = b + n; i < N; i++)
     {
      int jmax = i - n, jmin = i - n;
      for(int j = i - n; j <= i; j++)
        {
         if(H[j] >= H[jmax]) jmax = j;
         if(L[j] <= L[jmin]) jmin = j;
        }
      arriba[i] = factor * (n - (i - jmax));
      abajo[i] = factor * (n - (i - jmin));
     }
  }

// Parada parabólica de Wilder. La primera dirección es corta si la bajada de la segunda vela
// supera su subida; la parada nunca entra en el rango de las dos últimas velas.
void SAR(double paso, double maximo, double &out[])
  {
   Dim(out);
   int b = PrimeraVela(false);
   if(!(paso >= 0) || !(maximo >= 0) || N - b <= 1) return;
   if(paso > maximo) paso = maximo;
   double factor = paso;
   double baja = L[b] - L[b + 1], sube = H[b + 1] - H[b];
   bool largo = !(baja > 0 && sube < baja);
   double extremo = largo ? H[b + 1] : L[b + 1];
   double sar = largo ? L[b] : H[b];
   double bajo_nuevo = L[b + 1], alto_nuevo = H[b + 1];
   for(int i = b + 1; i < N; i++)
     {
      double bajo_previo = bajo_nuevo, alto_previo = alto_nuevo;
      bajo_nuevo = L[i];
      alto_nuevo = H[i];
      if(largo && bajo_nuevo <= sar)
        {
         largo = false;
         sar = MathMax(extremo, MathMax(alto_previo, alto_nuevo));
         out[i] = sar;
         factor = paso;
         extremo = bajo_nuevo;
         sar = MathMax(sar + factor * (extremo - sar), MathMax(alto_previo, alto_nuevo));
        }
      else if(largo)
        {
         out[i] = sar;
         if(alto_nuevo > extremo)
           {
            extremo = alto_nuevo;
            factor = MathMin(factor + paso, maximo);
           }
         sar = MathMin(sar + factor * (extremo - sar), MathMin(bajo_previo, bajo_nuevo));
        }
      else if(alto_nuevo >= sar)
        {
         largo = true;
         sar = MathMin(extremo, MathMin(bajo_previo, bajo_nuevo));
         out[i] = sar;
         factor = paso;
         extremo = alto_nuevo;
         sar = MathMin(sar + factor * (extremo - sar), MathMin(bajo_previo, bajo_nuevo));
        }
      else
        {
         out[i] = sar;
         if(bajo_nuevo < extremo)
           {
            extremo = bajo_nuevo;
            factor = MathMin(factor + paso, maximo);
           }
         sar = MathMax(sar + factor * (extremo - sar), MathMax(alto_previo, alto_nuevo));
        }
     }
  }

// Dirección del Supertrend: +1 al alza, -1 a la baja, 0 antes del primer cierre que pasa una
// banda. El cierre se mide con las bandas finales de la vela anterior, la superior primero.
void SUPERTREND(int n, double mult, double &out[])
  {
   Dim(out);
   ArrayInitialize(out, 0.0);
   double a[], fu[], fd[];
   ATR(n, a);
   Dim(fu);
   Dim(fd);
   for(int i = 0; i < N; i++)
      if(ok(a[i]))
        {
         fu[i] = (H[i] + L[i]) / 2 + mult * a[i];
         fd[i] = (H[i] + L[i]) / 2 - mult * a[i];
        }
   for(int i = 1; i < N; i++)
     {
      if(!ok(a[i])) continue;
      double fu_previa = fu[i - 1], fd_previa = fd[i - 1];
      if(ok(fu_previa) && !(fu[i] < fu_previa) && !(C[i - 1] > fu_previa)) fu[i] = fu_previa;
      if(ok(fd_previa) && !(fd[i] > fd_previa) && !(C[i - 1] < fd_previa)) fd[i] = fd_previa;
      if(ok(fu_previa) && C[i] > fu_previa) out[i] = 1;
      else if(ok(fd_previa) && C[i] < fd_previa) out[i] = -1;
      else out[i] = out[i - 1];
     }
  }

// Media simple de n velas con bandas a k desviaciones de población.
void BBANDS(const double &src[], int n, double k, double &sup[], double &med[], double &inf[])
  {
   Dim(sup);
   Dim(med);
   Dim(inf);
   int b = Primero(src);
   if(n < 2 || N - b < n) return;
   double total = 0, cuadrados = 0;
   for(int i = b; i < b + n - 1; i++) total += src[i];
   for(int i = b; i < b + n - 1; i++) cuadrados += src[i] * src[i];
   for(int i = b + n - 1, atras = b; i < N; i++, atras++)
     {
      total += src[i];
      cuadrados += src[i] * src[i];
      double media = total / n, media_cuadrados = cuadrados / n;
      total -= src[atras];
      cuadrados -= src[atras] * src[atras];
      med[i] = media;
      double varianza = media_cuadrados - media * media;
      double desv = varianza < 1e-14 ? 0.0 : MathSqrt(varianza);
      sup[i] = media + desv * k;
      inf[i] = media - desv * k;
     }
  }

// Líneas de Ichimoku (9, 26, 52); las dos nubes se dibujan 26 velas después de las velas de las
// que salen.
void ICHIMOKU(double &tenkan[], double &kijun[], double &span_a[], double &span_b[])
  {
   Dim(tenkan);
   Dim(kijun);
   Dim(span_a);
   Dim(span_b);
   for(int i = 0; i < N; i++)
     {
      double a9 = Extremo(H, i, 9, true), b9 = Extremo(L, i, 9, false);
      if(ok(a9) && ok(b9)) tenkan[i] = (a9 + b9) / 2;
      double a26 = Extremo(H, i, 26, true), b26 = Extremo(L, i, 26, false);
      if(ok(a26) && ok(b26)) kijun[i] = (a26 + b26) / 2;
      if(i < 26) continue;
      if(ok(tenkan[i - 26]) && ok(kijun[i - 26])) span_a[i] = (tenkan[i - 26] + kijun[i - 26]) / 2;
      double a52 = Extremo(H, i - 26, 52, true), b52 = Extremo(L, i - 26, 52, false);
      if(ok(a52) && ok(b52)) span_b[i] = (a52 + b52) / 2;
     }
  }

// Volumen acumulado: suma en cierres al alza, resta en cierres a la baja.
void OBV(double &out[])
  {
   Dim(out);
   int b = 0;
   while(b < N && !(ok(C[b]) && ok(V[b]))) b++;
   if(b >= N) return;
   double obv = V[b], previo = C[b];
   for(int i = b; i < N; i++)
     {
      if(C[i] > previo) obv += V[i];
      else if(C[i] < previo) obv -= V[i];
      out[i] = obv;
      previo = C[i];
     }
  }

// Oscilador último (7, 14, 28): presión compradora sobre rango verdadero, pesos 4:2:1.
void ULTOSC(double &out[])
  {
   Dim(out);
   int b = PrimeraVela(false);
   int p[3] = {7, 14, 28};
   int lb = 28;
   if(N - b <= lb) return;
   double presion[], rango[];
   Dim(presion);
   Dim(rango);
   for(int i = b + 1; i < N; i++)
     {
      presion[i] = C[i] - MathMin(L[i], C[i - 1]);
      rango[i] = RangoVerdadero(i);
     }
   double sp[3] = {0, 0, 0}, sr[3] = {0, 0, 0};
   for(int k = 0; k < 3; k++)
      for(int i = b + lb - p[k] + 1; i < b + lb; i++)
        {
         sp[k] += presion[i];
         sr[k] += rango[i];
        }
   for(int i = b + lb; i < N; i++)
     {
      for(int k = 0; k < 3; k++)
        {
         sp[k] += presion[i];
         sr[k] += rango[i];
        }
      double suma = 0;
      if(!EsCero(sr[0])) suma += 4.0 * (sp[0] / sr[0]);
      if(!EsCero(sr[1])) suma += 2.0 * (sp[1] / sr[1]);
      if(!EsCero(sr[2])) suma += sp[2] / sr[2];
      for(int k = 0; k < 3; k++)
        {
         sp[k] -= presion[i - p[k] + 1];
         sr[k] -= rango[i - p[k] + 1];
        }
      out[i] = 100.0 * (suma / 7.0);
     }
  }

// Precio típico ponderado por el volumen desde la primera vela del día de Nueva York; NV hasta
// que el día tiene volumen.
void VWAP(double &out[])
  {
   Dim(out);
   double suma_tp = 0, suma_v = 0;
   for(int i = 0; i < N; i++)
     {
      if(i == 0 || NYDIA[i] != NYDIA[i - 1])
        {
         suma_tp = 0;
         suma_v = 0;
        }
      suma_tp += (H[i] + L[i] + C[i]) / 3 * V[i];
      suma_v += V[i];
      if(suma_v > 0) out[i] = suma_tp / suma_v;
     }
  }

// Oscilador de Chaikin (3, 10): media exponencial rápida menos lenta de la línea de
// acumulación y distribución, las dos sembradas con su primer valor.
void ADOSC(double &out[])
  {
   Dim(out);
   int b = PrimeraVela(true);
   int lb = 9;
   if(N - b <= lb) return;
   double kr = 2.0 / (3 + 1), kl = 2.0 / (10 + 1);
   double ad = 0, er = 0, el = 0;
   for(int i = b; i < N; i++)
     {
      double rango = H[i] - L[i];
      if(rango > 0) ad += (((C[i] - L[i]) - (H[i] - C[i])) / rango) * V[i];
      if(i == b)
        {
         er = ad;
         el = ad;
         continue;
        }
      er = (kr * ad) + ((1.0 - kr) * er);
      el = (kl * ad) + ((1.0 - kl) * el);
      if(i >= b + lb) out[i] = er - el;
     }
  }

// Máximo, mínimo y cierre del día anterior de Nueva York que tiene velas; NV el primer día.
void DIARIO(double &alto[], double &bajo[], double &cierre[])
  {
   Dim(alto);
   Dim(bajo);
   Dim(cierre);
   double pa = NV, pb = NV, pc = NV, a = NV, z = NV, c = NV;
   for(int i = 0; i < N; i++)
     {
      if(i == 0 || NYDIA[i] != NYDIA[i - 1])
        {
         if(i > 0)
           {
            pa = a;
            pb = z;
            pc = c;
           }
         a = H[i];
         z = L[i];
        }
      else
        {
         a = MathMax(a, H[i]);
         z = MathMin(z, L[i]);
        }
      c = C[i];
      alto[i] = pa;
      bajo[i] = pb;
      cierre[i] = pc;
     }
  }

// ---- utilidades
// a cruza por encima de b en la vela i: a > b en i, a <= b en i - 1, los cuatro con valor.
bool Cruza(const double &a[], const double &b[], int i)
  {
   if(i < 1 || !ok(a[i]) || !ok(b[i]) || !ok(a[i - 1]) || !ok(b[i - 1])) return false;
   return a[i] > b[i] && a[i - 1] <= b[i - 1];
  }

// x cruza el nivel hacia arriba (sube) o hacia abajo en la vela i.
bool CruzaNivel(const double &x[], double nivel, int i, bool sube)
  {
   if(i < 1 || !ok(x[i]) || !ok(x[i - 1])) return false;
   return sube ? (x[i] > nivel && x[i - 1] <= nivel) : (x[i] < nivel && x[i - 1] >= nivel);
  }

// x sale de la zona baja: por debajo del nivel en i - 1, en él o por encima en i.
bool SubeSobre(const double &x[], double nivel, int i)
  {
   if(i < 1 || !ok(x[i]) || !ok(x[i - 1])) return false;
   return x[i - 1] < nivel && x[i] >= nivel;
  }

// x sale de la zona alta: por encima del nivel en i - 1, en él o por debajo en i.
bool BajaBajo(const double &x[], double nivel, int i)
  {
   if(i < 1 || !ok(x[i]) || !ok(x[i - 1])) return false;
   return x[i - 1] > nivel && x[i] <= nivel;
  }

bool   Mayor(double a, double b)                         { return ok(a) && ok(b) && a > b; }
bool   Menor(double a, double b)                         { return ok(a) && ok(b) && a < b; }
// Sobre las n velas anteriores a i, sin la propia i.
double MaxPrevio(const double &x[], int i, int n)        { return Extremo(x, i - 1, n, true); }
double MinPrevio(const double &x[], int i, int n)        { return Extremo(x, i - 1, n, false); }
// Sobre las n velas que terminan en fin, con ella.
double MaxV(const double &x[], int fin, int n)           { return Extremo(x, fin, n, true); }
double MinV(const double &x[], int fin, int n)           { return Extremo(x, fin, n, false); }

// Mediana de las n velas que terminan en i; con n par, la media de las dos centrales.
double Mediana(const double &x[], int i, int n)
  {
   if(n < 1 || i - n + 1 < 0) return NV;
   double v[];
   ArrayResize(v, n);
   for(int j = 0; j < n; j++)
     {
      double y = x[i - n + 1 + j];
      if(!ok(y)) return NV;
      int k = j;
      for(; k > 0 && v[k - 1] > y; k--) v[k] = v[k - 1];
      v[k] = y;
     }
   return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

void Restar(const double &a[], const double &b[], double &out[])
  {
   Dim(out);
   for(int i = 0; i < N; i++)
      if(ok(a[i]) && ok(b[i])) out[i] = a[i] - b[i];
  }

void PorK(const double &a[], double k, double &out[])
  {
   Dim(out);
   for(int i = 0; i < N; i++)
      if(ok(a[i])) out[i] = a[i] * k;
  }

// Posición de la vela i en su día de Nueva York, desde 0.
int PosEnDia(int i)
  {
   int j = i;
   while(j > 0 && NYDIA[j - 1] == NYDIA[i]) j--;
   return i - j;
  }

// ---- patrones de velas: las reglas clásicas con sus ajustes por defecto
// Ajustes: qué mide (0 el cuerpo, 1 máximo menos mínimo), sobre cuántas velas anteriores
// promedia (0: la propia vela) y el factor sobre el promedio.
const int AJ_CUERPO_LARGO = 0, AJ_CUERPO_CORTO = 1, AJ_CUERPO_DOJI = 2, AJ_SOMBRA_LARGA = 3;
const int AJ_SOMBRA_MUY_CORTA = 4, AJ_CERCA = 5, AJ_LEJOS = 6;

int AjPeriodo(int a)
  {
   if(a == AJ_SOMBRA_LARGA) return 0;
   if(a == AJ_CERCA || a == AJ_LEJOS) return 5;
   return 10;
  }

double AjFactor(int a)
  {
   if(a == AJ_CUERPO_DOJI || a == AJ_SOMBRA_MUY_CORTA) return 0.1;
   if(a == AJ_CERCA) return 0.2;
   if(a == AJ_LEJOS) return 0.6;
   return 1.0;
  }

double Cuerpo(int j)      { return MathAbs(C[j] - O[j]); }
int    Color(int j)       { return C[j] >= O[j] ? 1 : -1; }
double CuerpoAlto(int j)  { return C[j] >= O[j] ? C[j] : O[j]; }
double CuerpoBajo(int j)  { return C[j] >= O[j] ? O[j] : C[j]; }
double SombraSup(int j)   { return H[j] - CuerpoAlto(j); }
double SombraInf(int j)   { return CuerpoBajo(j) - L[j]; }

double RangoAj(int a, int j)
  {
   if(a == AJ_CUERPO_LARGO || a == AJ_CUERPO_CORTO || a == AJ_SOMBRA_LARGA) return Cuerpo(j);
   return H[j] - L[j];
  }

// Los promedios se llevan como una suma que avanza vela a vela, en el mismo orden que el
// laboratorio: una suma hecha de nuevo en cada vela desempataría distinto algunas comparaciones.
// Suma inicial del ajuste a para la vela "desfase" velas antes de la primera vela evaluada.
double PromInicio(int a, int primera, int desfase)
  {
   double t = 0;
   for(int j = primera - desfase - AjPeriodo(a); j < primera - desfase; j++) t += RangoAj(a, j);
   return t;
  }

double PromEn(int a, double total, int i, int desfase)
  {
   int p = AjPeriodo(a);
   double base = p != 0 ? total / p : RangoAj(a, i - desfase);
   return AjFactor(a) * base;
  }

// Lo que cambia la suma al pasar de la vela i a la siguiente.
double PromPaso(int a, int i, int desfase)
  {
   int p = AjPeriodo(a);
   if(p == 0) return 0;
   return RangoAj(a, i - desfase) - RangoAj(a, i - desfase - p);
  }

// Primera vela con apertura, máximo, mínimo y cierre.
int PrimeraOHLC()
  {
   for(int i = 0; i < N; i++)
      if(ok(O[i]) && ok(H[i]) && ok(L[i]) && ok(C[i])) return i;
   return N;
  }

// Pone out a N ceros y devuelve la primera vela que el patrón evalúa (lb velas tras la primera
// vela completa), N si no hay ninguna.
int PatInicio(int lb, int &out[])
  {
   ArrayResize(out, N);
   ArrayInitialize(out, 0);
   int b = PrimeraOHLC();
   if(N - b <= lb) return N;
   return b + lb;
  }

// Un cuerpo que cubre el cuerpo anterior de otro color; ±80 si un extremo de los cuerpos coincide.
void PatEngulfing(int &out[])
  {
   for(int i = PatInicio(2, out); i < N; i++)
     {
      double o0 = O[i], c0 = C[i], o1 = O[i - 1], c1 = C[i - 1];
      int color = Color(i);
      bool blanca = color == 1 && Color(i - 1) == -1 && ((c0 >= o1 && o0 < c1) || (c0 > o1 && o0 <= c1));
      bool negra = color == -1 && Color(i - 1) == 1 && ((o0 >= c1 && c0 < o1) || (o0 > c1 && c0 <= o1));
      if(!blanca && !negra) continue;
      out[i] = (o0 != c1 && c0 != o1) ? color * 100 : color * 80;
     }
  }

// Cuerpo pequeño arriba, sombra inferior larga, casi sin sombra superior, cerca del mínimo anterior.
void PatHammer(int &out[])
  {
   int lb = 11, p = PatInicio(lb, out);
   if(p >= N) return;
   double corto = PromInicio(AJ_CUERPO_CORTO, p, 0), muy = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 0);
   double cerca = PromInicio(AJ_CERCA, p, 1);
   for(int i = p; i < N; i++)
     {
      if(Cuerpo(i) < PromEn(AJ_CUERPO_CORTO, corto, i, 0) && SombraInf(i) > PromEn(AJ_SOMBRA_LARGA, 0, i, 0) &&
         SombraSup(i) < PromEn(AJ_SOMBRA_MUY_CORTA, muy, i, 0) && CuerpoBajo(i) <= L[i - 1] + PromEn(AJ_CERCA, cerca, i, 1))
         out[i] = 100;
      corto += PromPaso(AJ_CUERPO_CORTO, i, 0);
      muy += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 0);
      cerca += PromPaso(AJ_CERCA, i, 1);
     }
  }

// Cuerpo pequeño abajo, sombra superior larga, casi sin sombra inferior, cuerpo con hueco al alza.
void PatShootingStar(int &out[])
  {
   int lb = 11, p = PatInicio(lb, out);
   if(p >= N) return;
   double corto = PromInicio(AJ_CUERPO_CORTO, p, 0), muy = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 0);
   for(int i = p; i < N; i++)
     {
      if(Cuerpo(i) < PromEn(AJ_CUERPO_CORTO, corto, i, 0) && SombraSup(i) > PromEn(AJ_SOMBRA_LARGA, 0, i, 0) &&
         SombraInf(i) < PromEn(AJ_SOMBRA_MUY_CORTA, muy, i, 0) && CuerpoBajo(i) > CuerpoAlto(i - 1))
         out[i] = -100;
      corto += PromPaso(AJ_CUERPO_CORTO, i, 0);
      muy += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 0);
     }
  }

// Cuerpo largo casi sin sombras.
void PatMarubozu(int &out[])
  {
   int lb = 10, p = PatInicio(lb, out);
   if(p >= N) return;
   double largo = PromInicio(AJ_CUERPO_LARGO, p, 0), muy = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 0);
   for(int i = p; i < N; i++)
     {
      double m = PromEn(AJ_SOMBRA_MUY_CORTA, muy, i, 0);
      if(Cuerpo(i) > PromEn(AJ_CUERPO_LARGO, largo, i, 0) && SombraSup(i) < m && SombraInf(i) < m)
         out[i] = Color(i) * 100;
      largo += PromPaso(AJ_CUERPO_LARGO, i, 0);
      muy += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 0);
     }
  }

// Cuerpo largo que abre en su extremo: sin sombra inferior si es blanca, sin superior si es negra.
void PatBeltHold(int &out[])
  {
   int lb = 10, p = PatInicio(lb, out);
   if(p >= N) return;
   double largo = PromInicio(AJ_CUERPO_LARGO, p, 0), muy = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 0);
   for(int i = p; i < N; i++)
     {
      int color = Color(i);
      double m = PromEn(AJ_SOMBRA_MUY_CORTA, muy, i, 0);
      if(Cuerpo(i) > PromEn(AJ_CUERPO_LARGO, largo, i, 0) &&
         ((color == 1 && SombraInf(i) < m) || (color == -1 && SombraSup(i) < m)))
         out[i] = color * 100;
      largo += PromPaso(AJ_CUERPO_LARGO, i, 0);
      muy += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 0);
     }
  }

// Un cuerpo largo y dentro de él uno corto; ±80 si comparten un extremo.
void PatHarami(int &out[])
  {
   int lb = 11, p = PatInicio(lb, out);
   if(p >= N) return;
   double largo = PromInicio(AJ_CUERPO_LARGO, p, 1), corto = PromInicio(AJ_CUERPO_CORTO, p, 0);
   for(int i = p; i < N; i++)
     {
      if(Cuerpo(i - 1) > PromEn(AJ_CUERPO_LARGO, largo, i, 1) && Cuerpo(i) <= PromEn(AJ_CUERPO_CORTO, corto, i, 0))
        {
         double a0 = CuerpoAlto(i), b0 = CuerpoBajo(i), a1 = CuerpoAlto(i - 1), b1 = CuerpoBajo(i - 1);
         if(a0 < a1 && b0 > b1) out[i] = -Color(i - 1) * 100;
         else if(a0 <= a1 && b0 >= b1) out[i] = -Color(i - 1) * 80;
        }
      largo += PromPaso(AJ_CUERPO_LARGO, i, 1);
      corto += PromPaso(AJ_CUERPO_CORTO, i, 0);
     }
  }

void PatPiercing(int &out[])
  {
   int lb = 11, p = PatInicio(lb, out);
   if(p >= N) return;
   double largo1 = PromInicio(AJ_CUERPO_LARGO, p, 1), largo0 = PromInicio(AJ_CUERPO_LARGO, p, 0);
   for(int i = p; i < N; i++)
     {
      if(Color(i - 1) == -1 && Cuerpo(i - 1) > PromEn(AJ_CUERPO_LARGO, largo1, i, 1) && Color(i) == 1 &&
         Cuerpo(i) > PromEn(AJ_CUERPO_LARGO, largo0, i, 0) && O[i] < L[i - 1] && C[i] < O[i - 1] &&
         C[i] > C[i - 1] + Cuerpo(i - 1) * 0.5)
         out[i] = 100;
      largo1 += PromPaso(AJ_CUERPO_LARGO, i, 1);
      largo0 += PromPaso(AJ_CUERPO_LARGO, i, 0);
     }
  }

void PatDarkCloudCover(double penetracion, int &out[])
  {
   int lb = 11, p = PatInicio(lb, out);
   if(p >= N) return;
   double largo = PromInicio(AJ_CUERPO_LARGO, p, 1);
   for(int i = p; i < N; i++)
     {
      if(Color(i - 1) == 1 && Cuerpo(i - 1) > PromEn(AJ_CUERPO_LARGO, largo, i, 1) && Color(i) == -1 &&
         O[i] > H[i - 1] && C[i] > O[i - 1] && C[i] < C[i - 1] - Cuerpo(i - 1) * penetracion)
         out[i] = -100;
      largo += PromPaso(AJ_CUERPO_LARGO, i, 1);
     }
  }

// Dos velas sin apenas sombras, de colores opuestos, con un hueco entre ellas.
void PatKicking(int &out[])
  {
   int lb = 11, p = PatInicio(lb, out);
   if(p >= N) return;
   double corta1 = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 1), corta0 = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 0);
   double largo1 = PromInicio(AJ_CUERPO_LARGO, p, 1), largo0 = PromInicio(AJ_CUERPO_LARGO, p, 0);
   for(int i = p; i < N; i++)
     {
      int c1 = Color(i - 1);
      double m1 = PromEn(AJ_SOMBRA_MUY_CORTA, corta1, i, 1), m0 = PromEn(AJ_SOMBRA_MUY_CORTA, corta0, i, 0);
      if(c1 == -Color(i) && Cuerpo(i - 1) > PromEn(AJ_CUERPO_LARGO, largo1, i, 1) &&
         SombraSup(i - 1) < m1 && SombraInf(i - 1) < m1 &&
         Cuerpo(i) > PromEn(AJ_CUERPO_LARGO, largo0, i, 0) && SombraSup(i) < m0 && SombraInf(i) < m0 &&
         ((c1 == -1 && L[i] > H[i - 1]) || (c1 == 1 && H[i] < L[i - 1])))
         out[i] = Color(i) * 100;
      corta1 += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 1);
      corta0 += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 0);
      largo1 += PromPaso(AJ_CUERPO_LARGO, i, 1);
      largo0 += PromPaso(AJ_CUERPO_LARGO, i, 0);
     }
  }

// Estrella de la mañana (signo 1) o de la tarde (signo -1): un cuerpo largo, uno pequeño (un
// doji si pequeno es AJ_CUERPO_DOJI) separado de él, y un cuerpo del otro color que cierra
// dentro del primero.
void PatEstrella(int pequeno, int signo, double penetracion, int &out[])
  {
   int lb = 12, p = PatInicio(lb, out);
   if(p >= N) return;
   double largo = PromInicio(AJ_CUERPO_LARGO, p, 2), peq = PromInicio(pequeno, p, 1);
   double corto = PromInicio(AJ_CUERPO_CORTO, p, 0);
   for(int i = p; i < N; i++)
     {
      bool hueco = signo == 1 ? CuerpoAlto(i - 1) < CuerpoBajo(i - 2) : CuerpoBajo(i - 1) > CuerpoAlto(i - 2);
      bool cierre = signo == 1 ? C[i] > C[i - 2] + Cuerpo(i - 2) * penetracion
                               : C[i] < C[i - 2] - Cuerpo(i - 2) * penetracion;
      if(Cuerpo(i - 2) > PromEn(AJ_CUERPO_LARGO, largo, i, 2) && Color(i - 2) == -signo &&
         Cuerpo(i - 1) <= PromEn(pequeno, peq, i, 1) && hueco && Cuerpo(i) > PromEn(AJ_CUERPO_CORTO, corto, i, 0) &&
         Color(i) == signo && cierre)
         out[i] = signo * 100;
      largo += PromPaso(AJ_CUERPO_LARGO, i, 2);
      peq += PromPaso(pequeno, i, 1);
      corto += PromPaso(AJ_CUERPO_CORTO, i, 0);
     }
  }

// Tres cuerpos blancos con cierres crecientes y sombras superiores cortas, cada uno abriendo
// dentro o cerca del cuerpo anterior y ninguno mucho más corto que el anterior.
void Pat3WhiteSoldiers(int &out[])
  {
   int lb = 12, p = PatInicio(lb, out);
   if(p >= N) return;
   double s2 = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 2), s1 = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 1);
   double s0 = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 0);
   double cerca2 = PromInicio(AJ_CERCA, p, 2), cerca1 = PromInicio(AJ_CERCA, p, 1);
   double lejos2 = PromInicio(AJ_LEJOS, p, 2), lejos1 = PromInicio(AJ_LEJOS, p, 1);
   double corto = PromInicio(AJ_CUERPO_CORTO, p, 0);
   for(int i = p; i < N; i++)
     {
      if(Color(i - 2) == 1 && SombraSup(i - 2) < PromEn(AJ_SOMBRA_MUY_CORTA, s2, i, 2) && Color(i - 1) == 1 &&
         SombraSup(i - 1) < PromEn(AJ_SOMBRA_MUY_CORTA, s1, i, 1) && Color(i) == 1 &&
         SombraSup(i) < PromEn(AJ_SOMBRA_MUY_CORTA, s0, i, 0) &&
         C[i] > C[i - 1] && C[i - 1] > C[i - 2] && O[i - 1] > O[i - 2] &&
         O[i - 1] <= C[i - 2] + PromEn(AJ_CERCA, cerca2, i, 2) && O[i] > O[i - 1] &&
         O[i] <= C[i - 1] + PromEn(AJ_CERCA, cerca1, i, 1) &&
         Cuerpo(i - 1) > Cuerpo(i - 2) - PromEn(AJ_LEJOS, lejos2, i, 2) &&
         Cuerpo(i) > Cuerpo(i - 1) - PromEn(AJ_LEJOS, lejos1, i, 1) && Cuerpo(i) > PromEn(AJ_CUERPO_CORTO, corto, i, 0))
         out[i] = 100;
      s2 += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 2);
      s1 += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 1);
      s0 += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 0);
      cerca2 += PromPaso(AJ_CERCA, i, 2);
      cerca1 += PromPaso(AJ_CERCA, i, 1);
      lejos2 += PromPaso(AJ_LEJOS, i, 2);
      lejos1 += PromPaso(AJ_LEJOS, i, 1);
      corto += PromPaso(AJ_CUERPO_CORTO, i, 0);
     }
  }

// Una vela blanca y luego tres cuerpos negros con cierres decrecientes y sombras inferiores
// cortas, cada uno abriendo dentro del cuerpo anterior, el primero cerrando bajo el máximo blanco.
void Pat3BlackCrows(int &out[])
  {
   int lb = 13, p = PatInicio(lb, out);
   if(p >= N) return;
   double s2 = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 2), s1 = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 1);
   double s0 = PromInicio(AJ_SOMBRA_MUY_CORTA, p, 0);
   for(int i = p; i < N; i++)
     {
      if(Color(i - 3) == 1 && Color(i - 2) == -1 && SombraInf(i - 2) < PromEn(AJ_SOMBRA_MUY_CORTA, s2, i, 2) &&
         Color(i - 1) == -1 && SombraInf(i - 1) < PromEn(AJ_SOMBRA_MUY_CORTA, s1, i, 1) && Color(i) == -1 &&
         SombraInf(i) < PromEn(AJ_SOMBRA_MUY_CORTA, s0, i, 0) && O[i - 1] < O[i - 2] && O[i - 1] > C[i - 2] &&
         O[i] < O[i - 1] && O[i] > C[i - 1] && H[i - 3] > C[i - 2] && C[i - 2] > C[i - 1] && C[i - 1] > C[i])
         out[i] = -100;
      s2 += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 2);
      s1 += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 1);
      s0 += PromPaso(AJ_SOMBRA_MUY_CORTA, i, 0);
     }
  }

// Un harami que confirma una tercera vela cerrando más allá de la apertura de la primera.
void Pat3Inside(int &out[])
  {
   int lb = 12, p = PatInicio(lb, out);
   if(p >= N) return;
   double largo = PromInicio(AJ_CUERPO_LARGO, p, 2), corto = PromInicio(AJ_CUERPO_CORTO, p, 1);
   for(int i = p; i < N; i++)
     {
      if(Cuerpo(i - 2) > PromEn(AJ_CUERPO_LARGO, largo, i, 2) && Cuerpo(i - 1) <= PromEn(AJ_CUERPO_CORTO, corto, i, 1) &&
         CuerpoAlto(i - 1) < CuerpoAlto(i - 2) && CuerpoBajo(i - 1) > CuerpoBajo(i - 2) &&
         ((Color(i - 2) == 1 && Color(i) == -1 && C[i] < O[i - 2]) ||
          (Color(i - 2) == -1 && Color(i) == 1 && C[i] > O[i - 2])))
         out[i] = -Color(i - 2) * 100;
      largo += PromPaso(AJ_CUERPO_LARGO, i, 2);
      corto += PromPaso(AJ_CUERPO_CORTO, i, 1);
     }
  }

// Un envolvente que confirma una tercera vela cerrando más lejos en su dirección.
void Pat3Outside(int &out[])
  {
   for(int i = PatInicio(3, out); i < N; i++)
     {
      int c1 = Color(i - 1), c2 = Color(i - 2);
      if((c1 == 1 && c2 == -1 && C[i - 1] > O[i - 2] && O[i - 1] < C[i - 2] && C[i] > C[i - 1]) ||
         (c1 == -1 && c2 == 1 && O[i - 1] > C[i - 2] && C[i - 1] < O[i - 2] && C[i] < C[i - 1]))
         out[i] = c1 * 100;
     }
  }

// El patrón nombrado (sin "CDL") en todas las velas: positivo alcista, negativo bajista, 0
// ninguno; todo ceros con un nombre desconocido. Penetración 0,3 en las estrellas, 0,5 en
// DARKCLOUDCOVER.
void PatronSerie(const string nombre, int &out[])
  {
   if(nombre == "ENGULFING") PatEngulfing(out);
   else if(nombre == "HAMMER") PatHammer(out);
   else if(nombre == "SHOOTINGSTAR") PatShootingStar(out);
   else if(nombre == "MORNINGSTAR") PatEstrella(AJ_CUERPO_CORTO, 1, 0.3, out);
   else if(nombre == "EVENINGSTAR") PatEstrella(AJ_CUERPO_CORTO, -1, 0.3, out);
   else if(nombre == "MORNINGDOJISTAR") PatEstrella(AJ_CUERPO_DOJI, 1, 0.3, out);
   else if(nombre == "EVENINGDOJISTAR") PatEstrella(AJ_CUERPO_DOJI, -1, 0.3, out);
   else if(nombre == "3WHITESOLDIERS") Pat3WhiteSoldiers(out);
   else if(nombre == "3BLACKCROWS") Pat3BlackCrows(out);
   else if(nombre == "HARAMI") PatHarami(out);
   else if(nombre == "PIERCING") PatPiercing(out);
   else if(nombre == "DARKCLOUDCOVER") PatDarkCloudCover(0.5, out);
   else if(nombre == "3INSIDE") Pat3Inside(out);
   else if(nombre == "3OUTSIDE") Pat3Outside(out);
   else if(nombre == "MARUBOZU") PatMarubozu(out);
   else if(nombre == "BELTHOLD") PatBeltHold(out);
   else if(nombre == "KICKING") PatKicking(out);
   else PatInicio(N, out);
  }

// El patrón de velas nombrado en la vela i: positivo alcista, negativo bajista, 0 ninguno.
int PATRON(const string nombre, int i)
  {
   int p[];
   PatronSerie(nombre, p);
   if(i < 0 || i >= N) return 0;
   return p[i];
  }

// ---- hora del servidor, UTC y Nueva York
// El terminal no tiene base de zonas horarias: las reglas de cambio de hora van escritas aquí
// (Reino Unido desde 1981, Estados Unidos desde 1987) y se comprueban contra las del sistema.
double TS[];          // inicio de cada vela en la hora del servidor, en segundos
double T[];           // inicio de cada vela, en segundos UTC

// a entre b hacia menos infinito.
long DivAbajo(long a, long b)
  {
   long q = a / b;
   if(a % b != 0 && a < 0) q--;
   return q;
  }

// Días desde 1970-01-01 de una fecha civil.
long DiasCivil(int y, int m, int d)
  {
   long a = m <= 2 ? y - 1 : y;
   long era = DivAbajo(a, 400);
   long ae = a - era * 400;
   long dy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
   long de = ae * 365 + ae / 4 - ae / 100 + dy;
   return era * 146097 + de - 719468;
  }

// Año, mes (1 a 12) y día del mes de un día desde 1970-01-01.
int AnioCivil(long dias)
  {
   long z = dias + 719468;
   long era = DivAbajo(z, 146097);
   long de = z - era * 146097;
   long ae = (de - de / 1460 + de / 36524 - de / 146096) / 365;
   long dy = de - (365 * ae + ae / 4 - ae / 100);
   long mp = (5 * dy + 2) / 153;
   long m = mp < 10 ? mp + 3 : mp - 9;
   return (int)(ae + era * 400 + (m <= 2 ? 1 : 0));
  }
int MesCivil(long dias)
  {
   long z = dias + 719468;
   long de = z - DivAbajo(z, 146097) * 146097;
   long ae = (de - de / 1460 + de / 36524 - de / 146096) / 365;
   long dy = de - (365 * ae + ae / 4 - ae / 100);
   long mp = (5 * dy + 2) / 153;
   return (int)(mp < 10 ? mp + 3 : mp - 9);
  }

// Día de la semana de un día desde 1970-01-01: lunes 0 (1970-01-01 fue jueves).
int DiaSemana(long dias) { return (int)(dias + 3 - DivAbajo(dias + 3, 7) * 7); }

// El primer domingo en o tras el día d del mes m del año y, en días desde 1970.
long DomingoDesde(int y, int m, int d)
  {
   long x = DiasCivil(y, m, d);
   return x + (6 - DiaSemana(x));
  }
// El último domingo del mes m del año y.
long UltimoDomingo(int y, int m)
  {
   long fin = (m == 12 ? DiasCivil(y + 1, 1, 1) : DiasCivil(y, m + 1, 1)) - 1;
   return fin - (DiaSemana(fin) + 1) % 7;
  }

// 1 si el instante UTC t cae en el horario de verano del Reino Unido: desde el último domingo
// de marzo a la 01:00 UTC hasta el último domingo de octubre (de 1981 a 1989 el domingo desde
// el 23, de 1990 a 1995 desde el 22) a la 01:00 UTC.
int VeranoEuropa(long t)
  {
   int y = AnioCivil(DivAbajo(t, 86400));
   if(y < 1981) return 0;
   long desde = UltimoDomingo(y, 3) * 86400 + 3600;
   long fin_dia = y <= 1989 ? DomingoDesde(y, 10, 23) : (y <= 1995 ? DomingoDesde(y, 10, 22) : UltimoDomingo(y, 10));
   long hasta = fin_dia * 86400 + 3600;
   return t >= desde && t < hasta ? 1 : 0;
  }

// 1 si el instante UTC t cae en el horario de verano de Nueva York: desde 2007 del segundo
// domingo de marzo a las 2:00 (07:00 UTC) al primer domingo de noviembre a las 2:00 (06:00
// UTC); de 1987 a 2006 del primer domingo de abril al último de octubre.
int VeranoEEUU(long t)
  {
   int y = AnioCivil(DivAbajo(t, 86400));
   if(y < 1987) return 0;
   long desde, hasta;
   if(y >= 2007)
     {
      desde = DomingoDesde(y, 3, 8) * 86400 + 7 * 3600;
      hasta = DomingoDesde(y, 11, 1) * 86400 + 6 * 3600;
     }
   else
     {
      desde = DomingoDesde(y, 4, 1) * 86400 + 7 * 3600;
      hasta = UltimoDomingo(y, 10) * 86400 + 6 * 3600;
     }
   return t >= desde && t < hasta ? 1 : 0;
  }

// La marca de verano de la regla del reloj del servidor en el instante t.
int VeranoRegla(const string regla, long t)
  {
   if(regla == "europa") return VeranoEuropa(t);
   if(regla == "eeuu") return VeranoEEUU(t);
   return 0;
  }

// Segundos del servidor a UTC con el reloj (desfase de invierno w en horas, regla): quita el
// desfase de invierno y, si la regla está en verano en ese instante, una hora más.
long ServidorAUtc(long t, int w, const string regla)
  {
   long s = t - (long)w * 3600;
   return s - VeranoRegla(regla, s) * 3600;
  }

// Segundos UTC a la hora civil de Nueva York (en segundos desde 1970 de esa hora).
long UtcANuevaYork(long t) { return t - 5 * 3600 + VeranoEEUU(t) * 3600; }

// T y los campos de Nueva York de cada vela a partir de TS con el reloj del servidor.
void PrepararTiempos(int w, const string regla)
  {
   ArrayResize(T, N); ArrayResize(NYDOW, N); ArrayResize(NYMES, N); ArrayResize(NYMIN, N); ArrayResize(NYDIA, N);
   for(int i = 0; i < N; i++)
     {
      long u = ServidorAUtc((long)TS[i], w, regla);
      long ny = UtcANuevaYork(u);
      long dia = DivAbajo(ny, 86400);
      T[i] = (double)u;
      NYDIA[i] = (int)dia;
      NYMIN[i] = (int)((ny - dia * 86400) / 60);
      NYDOW[i] = DiaSemana(dia);
      NYMES[i] = MesCivil(dia);
     }
  }

// ---- temporalidades superiores
int    SEG_BASE = 0;  // segundos de una vela base: una vela termina en T[i] + SEG_BASE
double BO[], BH[], BL[], BC[], BV[], BT[];  // las series base mientras se miran velas agrupadas
int    BN = 0;

// x entera en copia.
void CopiarSerie(const double &x[], double &copia[])
  {
   int n = ArraySize(x);
   ArrayResize(copia, n);
   for(int j = 0; j < n; j++) copia[j] = x[j];
  }

// Inicio del intervalo de tantos segundos que contiene t, contados desde las 00:00 UTC.
double InicioIntervalo(double t, int segundos) { return MathFloor(t / segundos) * segundos; }

// Agrupa las velas base guardadas en intervalos de tantos segundos contados desde las 00:00
// UTC, como el motor (los valores que faltan se saltan; un intervalo sin apertura, máximo,
// mínimo o cierre no da vela), y las pone en las series con su inicio en T; solo los
// intervalos que terminan en fin o antes. Devuelve cuántas velas quedan.
int AgruparGuardadas(int segundos, double fin)
  {
   int n = 0, j = 0;
   while(j < BN)
     {
      double ini = InicioIntervalo(BT[j], segundos);
      if(ini + segundos > fin) break;
      double o = NV, h = NV, l = NV, c = NV, v = 0;
      for(; j < BN && BT[j] < ini + segundos; j++)
        {
         if(!ok(o)) o = BO[j];
         if(ok(BH[j]) && (!ok(h) || BH[j] > h)) h = BH[j];
         if(ok(BL[j]) && (!ok(l) || BL[j] < l)) l = BL[j];
         if(ok(BC[j])) c = BC[j];
         if(ok(BV[j])) v += BV[j];
        }
      if(!ok(o) || !ok(h) || !ok(l) || !ok(c)) continue;
      O[n] = o; H[n] = h; L[n] = l; C[n] = c; V[n] = v; T[n] = ini;
      n++;
     }
   ArrayResize(O, n); ArrayResize(H, n); ArrayResize(L, n); ArrayResize(C, n); ArrayResize(V, n);
   ArrayResize(T, n);
   N = n;
   return n;
  }

// Guarda las series base.
void GuardarBase()
  {
   CopiarSerie(O, BO); CopiarSerie(H, BH); CopiarSerie(L, BL); CopiarSerie(C, BC); CopiarSerie(V, BV);
   CopiarSerie(T, BT);
   BN = N;
  }

// Pone en las series las velas de tantos segundos ya cerradas al final de la vela base ib;
// devuelve el índice de la última, negativo si no hay ninguna. La vela superior aún abierta
// nunca entra.
int PrepararSup(int segundos, int ib)
  {
   double fin = T[ib] + SEG_BASE;
   GuardarBase();
   return AgruparGuardadas(segundos, fin) - 1;
  }

// Las velas de 4 horas (14400) o diarias (86400) de una estrategia hechas con las del gráfico de
// 1 hora, desde las 00:00 UTC sea cual sea el desfase del servidor; todas, también la última
// aún abierta. Devuelve cuántas hay.
int Agrupar(int segundos)
  {
   GuardarBase();
   return AgruparGuardadas(segundos, 1.0e300);
  }

// Devuelve a las series sus velas base.
void RestaurarBase()
  {
   CopiarSerie(BO, O); CopiarSerie(BH, H); CopiarSerie(BL, L); CopiarSerie(BC, C); CopiarSerie(BV, V);
   CopiarSerie(BT, T);
   N = BN;
  }

// Campos de Nueva York de cada vela a partir de T (UTC), para las velas agrupadas.
void CamposNY()
  {
   ArrayResize(NYDOW, N); ArrayResize(NYMES, N); ArrayResize(NYMIN, N); ArrayResize(NYDIA, N);
   for(int i = 0; i < N; i++)
     {
      long ny = UtcANuevaYork((long)T[i]);
      long dia = DivAbajo(ny, 86400);
      NYDIA[i] = (int)dia;
      NYMIN[i] = (int)((ny - dia * 86400) / 60);
      NYDOW[i] = DiaSemana(dia);
      NYMES[i] = MesCivil(dia);
     }
  }

// ---- reloj del servidor
// Texto vacío si el desfase del servidor sobre GMT que da el terminal es el que dicen las
// entradas (desfase de invierno w, regla); si no, el mensaje que detiene el Expert Advisor. En
// el probador de estrategias las dos horas son iguales y no dicen nada: se confía en las entradas.
string MensajeReloj(long servidor, long gmt, int w, const string regla, bool probador)
  {
   if(probador) return "";
   long esperado = (long)w * 3600 + (long)VeranoRegla(regla, gmt) * 3600;
   long visto = servidor - gmt;
   // Los relojes del terminal no van al segundo: cuenta la hora más cercana.
   long horas_vistas = DivAbajo(visto + 1800, 3600);
   if(horas_vistas * 3600 == esperado) return "";
   return "El reloj del servidor no coincide con las entradas: el servidor va " + IntegerToString(horas_vistas) +
          " h sobre GMT y las entradas (desfase de invierno " + IntegerToString(w) + ", regla " + regla + ") dan " +
          IntegerToString(esperado / 3600) + " h. Copia el desfase y la regla de la descripción del reloj de la " +
          "importación de Orvanta. El Expert Advisor no opera.";
  }

// ---- tamaño de la posición
// Valor de la posición como parte del capital: con el modo 0, la parte riesgo_pct del capital
// en riesgo al stop (el stop a stop × atr del precio de entrada pe), nunca más que el
// apalancamiento apal, y nada si la distancia no es positiva; con el modo 2, todo el capital.
// Por fraccion, la parte del capital de este Expert Advisor.
double ParteDelCapital(int modo, double riesgo_pct, double apal, double fraccion, double stop, double atr, double pe)
  {
   if(modo != 0) return fraccion;
   if(!ok(atr) || !(pe > 0)) return 0.0;
   double d = stop * atr / pe;
   if(!(d > 0)) return 0.0;
   return MathMin(riesgo_pct / 100.0 / d, apal) * fraccion;
  }

// ---- operativa: lo que hace la posición vela a vela, como el simulador del backtest
// Se llama una vez por vela cerrada b (Decidir) con las señales de entrada de cada lado en b, el
// ATR de b, la apertura de la vela siguiente y su inicio en UTC. Las salidas por stop y objetivo
// las ejecuta el terminal con las órdenes; aquí se deciden igual sobre la vela cerrada.
int    OP_LADO = 1, OP_SALIDA = 0, OP_BARRAS = 0, OP_ENTRADA = 0, OP_VENCE = 1;
double OP_STOP = 0, OP_TP = 0, OP_BE = 0, OP_K = 0;
bool   OP_SESION = false;

// Acciones que devuelve Decidir.
const int ACC_NADA = 0, ACC_ABRIR = 1, ACC_ORDEN = 2, ACC_CANCELAR = 3, ACC_CERRAR = 4, ACC_MOVER = 5, ACC_SALIDA = 6;
// Motivos de salida.
const int MOT_STOP = 1, MOT_OBJETIVO = 2, MOT_CONTRARIA = 3, MOT_BARRAS = 4, MOT_SESION = 5;

// Estado: 0 sin nada, 1 orden pendiente, 2 posición abierta; P_LADO, el lado de la orden o de
// la posición.
int    P_ESTADO = 0, P_LADO = 1;
int    P_SENAL = -1, P_ENTRADA = -1, P_VENCE = -1, P_LIBRE = -1;
double P_PE = 0, P_R = 0, P_STOP = 0, P_TGT = 0, P_MEJOR = 0, P_NIVEL = 0;
bool   P_MOVIDO = false;
// La última salida: vela, precio y motivo.
int    S_BARRA = -1, S_MOTIVO = 0;
double S_PRECIO = 0;

// lado: 1 compras, -1 ventas, 0 los dos.
void Operativa(int lado, double stop, double tp, int salida, double be, int barras, bool sesion, int entrada,
               double k, int vence)
  {
   OP_LADO = lado > 0 ? 1 : (lado < 0 ? -1 : 0); OP_STOP = stop; OP_TP = tp; OP_SALIDA = salida; OP_BE = be;
   OP_BARRAS = barras; OP_SESION = sesion; OP_ENTRADA = entrada; OP_K = k; OP_VENCE = vence;
   P_ESTADO = 0; P_LADO = 1; P_SENAL = -1; P_ENTRADA = -1; P_VENCE = -1; P_LIBRE = -1; P_MOVIDO = false;
   S_BARRA = -1; S_MOTIVO = 0; S_PRECIO = 0;
  }

// La posición del lado P_LADO abierta en pe en la vela e (señal en la vela i, riesgo r).
void Abrir(int i, int e, double pe, double r)
  {
   P_ESTADO = 2; P_SENAL = i; P_ENTRADA = e; P_PE = pe; P_R = r;
   P_STOP = pe - P_LADO * r;
   P_TGT = pe + P_LADO * OP_TP * r;
   P_MEJOR = pe;
   P_MOVIDO = OP_BE == 0;
  }

// Sale en la vela j al precio dado; las señales hasta j no cuentan.
int Salir(int j, double precio, int motivo)
  {
   P_ESTADO = 0; S_BARRA = j; S_PRECIO = precio; S_MOTIVO = motivo;
   if(j > P_LIBRE) P_LIBRE = j;
   return ACC_SALIDA;
  }

// La vela b de una posición abierta; opuesta, la señal de entrada del otro lado en b. ultima: b
// es la última vela que la posición puede vivir.
int Gestionar(int b, bool opuesta, double abre, bool ultima)
  {
   bool largo = P_LADO > 0;
   if(largo ? L[b] <= P_STOP : H[b] >= P_STOP)
     {
      double px = P_STOP;
      if(b != P_ENTRADA) px = largo ? MathMin(O[b], P_STOP) : MathMax(O[b], P_STOP);
      return Salir(b, px, MOT_STOP);
     }
   // En la vela en que se llena una orden solo cuenta el stop: no se sabe qué hizo antes.
   bool llenada = OP_ENTRADA != 0 && b == P_ENTRADA;
   double antes = P_STOP;
   if(!llenada)
     {
      if(OP_SALIDA == 0 && (largo ? H[b] >= P_TGT : L[b] <= P_TGT))
        {
         double px = P_TGT;
         if(b != P_ENTRADA) px = largo ? MathMax(O[b], P_TGT) : MathMin(O[b], P_TGT);
         return Salir(b, px, MOT_OBJETIVO);
        }
      if(OP_SALIDA == 2 && !ultima && opuesta) return Salir(b + 1, abre, MOT_CONTRARIA);
      P_MEJOR = largo ? MathMax(P_MEJOR, H[b]) : MathMin(P_MEJOR, L[b]);
      if(OP_SALIDA == 1) P_STOP = largo ? MathMax(P_STOP, P_MEJOR - P_R) : MathMin(P_STOP, P_MEJOR + P_R);
      // El breakeven una vez, desde la vela siguiente; un stop ya más allá de la entrada se queda.
      if(!P_MOVIDO && P_LADO * (P_MEJOR - P_PE) >= OP_BE * P_R)
        {
         P_STOP = largo ? MathMax(P_STOP, P_PE) : MathMin(P_STOP, P_PE);
         P_MOVIDO = true;
        }
     }
   if(ultima) return Salir(b, C[b], b == P_ENTRADA + OP_BARRAS ? MOT_BARRAS : MOT_SESION);
   return P_STOP != antes ? ACC_MOVER : ACC_NADA;
  }

// Decide sobre la vela cerrada b: compra y venta son las señales de entrada de cada lado en b
// con los filtros (la de un lado es la contraria del otro), atr el ATR de b, abre la apertura
// de la vela siguiente y t_sig su inicio en UTC. Con los dos lados, una venta y una compra en
// la misma vela dan la venta, como en el backtest.
int Decidir(int b, bool compra, bool venta, double atr, double abre, double t_sig)
  {
   int accion = ACC_NADA;
   bool fin_dia = DivAbajo(UtcANuevaYork((long)t_sig), 86400) != NYDIA[b];
   if(P_ESTADO == 1)
     {
      bool arriba = (OP_ENTRADA == 1) == (P_LADO > 0);
      if(arriba ? H[b] >= P_NIVEL : L[b] <= P_NIVEL)
        {
         double px = arriba ? MathMax(P_NIVEL, O[b]) : MathMin(P_NIVEL, O[b]);
         Abrir(P_SENAL, b, px, P_R);
        }
      else if(b >= P_VENCE)
        {
         P_ESTADO = 0;
         if(P_VENCE > P_LIBRE) P_LIBRE = P_VENCE;
         accion = ACC_CANCELAR;
        }
     }
   if(P_ESTADO == 2 && b >= P_ENTRADA)
     {
      bool ultima = b >= P_ENTRADA + OP_BARRAS || (OP_SESION && fin_dia);
      int g = Gestionar(b, P_LADO > 0 ? venta : compra, abre, ultima);
      if(g != ACC_NADA) accion = g;
      if(g == ACC_SALIDA && S_MOTIVO != MOT_STOP && S_MOTIVO != MOT_OBJETIVO) accion = ACC_CERRAR;
     }
   if(P_ESTADO != 0 || b <= P_LIBRE) return accion;
   int lado = 0;
   if(OP_LADO <= 0 && venta) lado = -1;
   else if(OP_LADO >= 0 && compra) lado = 1;
   if(lado == 0) return accion;
   double r = OP_STOP * atr;
   if(!ok(atr) || !(r > 0))
     {
      // Una orden que no llega a ponerse también deja pasar su validez.
      if(OP_ENTRADA != 0 && b + OP_VENCE > P_LIBRE) P_LIBRE = b + OP_VENCE;
      return accion;
     }
   P_LADO = lado;
   if(OP_ENTRADA == 0)
     {
      Abrir(b, b + 1, abre, r);
      return ACC_ABRIR;
     }
   P_SENAL = b; P_R = r;
   P_NIVEL = OP_ENTRADA == 1 ? C[b] + lado * OP_K * atr : C[b] - lado * OP_K * atr;
   P_VENCE = b + OP_VENCE;
   if(OP_VENCE <= 0)
     {
      if(P_VENCE > P_LIBRE) P_LIBRE = P_VENCE;
      return accion;
     }
   P_ESTADO = 1;
   return ACC_ORDEN;
  }

// El terminal cerró la posición por su cuenta (stop u objetivo con sus precios): sin posición
// desde la vela b.
void Olvidar(int b)
  {
   P_ESTADO = 0;
   if(b > P_LIBRE) P_LIBRE = b;
  }
