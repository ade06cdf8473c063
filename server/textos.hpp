/*
 * Holds the server's wording as constants that are used in three ways: whole sentences sent as
 * they stand, fragments joined to other text, and printf-style formats filled in by the caller. In
 * a format, %s needs a C string, %zu a size_t and %u an unsigned int, so a change to the
 * placeholders or their order has to be matched wherever the constant is used. The constants are
 * pointers, so == between two of them compares addresses and not wording. The texts hold accented
 * letters and must stay in UTF-8, the charset that the text content types here declare.
 */
#pragma once
// Every text the server sends to the page or prints, in one place.
namespace servidor::textos {

inline constexpr const char* RECHAZADA = "Petición rechazada.";
inline constexpr const char* DESCONOCIDA = "Acción desconocida.";
// A prefix: the space at its end separates it from the reason, which is appended directly.
inline constexpr const char* ERROR = "Error: ";
inline constexpr const char* ERROR_IMPORTAR = "Error al importar: ";
// The figure is plain text and follows no constant, so a change of the limit has to be made here
// as well.
inline constexpr const char* GRANDE = "El archivo pasa de 400 MB.";
inline constexpr const char* IB_NO_RESPONDE =
    "Interactive Brokers no responde. ¿Está TWS abierto y con la API activada?";
inline constexpr const char* IB_SIN_RESPUESTA = "No hubo respuesta de Interactive Brokers.";
// An object without members, which still parses as JSON; an empty body would not.
inline constexpr const char* VACIO = "{}";
inline constexpr const char* TOKEN_ENLACE = "%s es un enlace simbólico: bórralo y Orvanta creará un token nuevo.";
inline constexpr const char* SIN_VECINOS = "el servidor no puede arrancar sin sus módulos vecinos: %s";

inline constexpr const char* TIPO_JSON = "application/json; charset=utf-8";
inline constexpr const char* TIPO_HTML = "text/html; charset=utf-8";
inline constexpr const char* TIPO_PNG = "image/png";
inline constexpr const char* TIPO_TEXTO = "text/plain; charset=utf-8";
// The generic type for raw bytes, which browsers usually save instead of displaying.
inline constexpr const char* TIPO_DESCARGA = "application/octet-stream";

// Strategies.
inline constexpr const char* NO_ENCONTRADA_PUNTO = "Estrategia no encontrada.";

// Downloads, the broker and MetaTrader 5.
inline constexpr const char* ELIGE_MERCADO = "Elige algún mercado.";
inline constexpr const char* ELIGE_MERCADO_IB = "Elige algún mercado de Interactive Brokers.";
inline constexpr const char* DESCARGA_EN_MARCHA = "Ya hay una descarga en marcha: espera a que termine.";
// The words after the count come from the caller, because in Spanish they have to agree with it:
// one market and several need different endings.
inline constexpr const char* COLA_ANADIDAS = "Hay una descarga en marcha: %zu %s a la cola. Empezarán al terminar.";
inline constexpr const char* COLA_DANADA =
    "La cola de descargas %s está dañada: corrígela o bórrala antes de añadir más mercados.";
// Takes the count and then its noun, in that order, as does the Interactive Brokers variant below.
inline constexpr const char* DESCARGANDO = "Descargando %zu %s. Puedes seguir usando el programa.";
inline constexpr const char* DESCARGANDO_IB = "Descargando %zu %s de Interactive Brokers (solo lectura).";
// A status fragment and not a sentence, hence the lower case and no full stop.
inline constexpr const char* EMPEZANDO = "empezando…";
inline constexpr const char* DESCARGA_INTERRUMPIDA = "interrumpida";
inline constexpr const char* CONECTANDO_IB = "conectando con Interactive Brokers…";
// The terminal test spells this reply out in full, so a new wording has to be copied there.
inline constexpr const char* SIN_MT5 =
    "No encuentro MetaTrader 5 en este ordenador. Instálalo (versión de escritorio) y ábrelo una vez.";
// With two installations it reads "Script instalado en 2 MetaTrader 5": the count comes before the
// product name, whose 5 is fixed. The quoted script name has to match the file that the user will
// look for.
inline constexpr const char* SCRIPT_INSTALADO =
    "Script instalado en %zu MetaTrader 5. Ábrelo y busca «Orvanta_Exportar» en Navegador → Scripts.";
// Also the answer when the request names paths but none of them is in the exported list.
inline constexpr const char* MARCA_ARCHIVO = "Marca algún archivo exportado.";
// Takes the place of a server's clock description when its record has no numeric offset.
inline constexpr const char* SIN_AVERIGUAR = "sin averiguar";

// Result lists and reports.
inline constexpr const char* SIN_INFORME = "Sin informe.";

// Funding views.
inline constexpr const char* NO_CALCULADO = "No se pudo calcular: ";
// Differs from NO_ENCONTRADA_PUNTO only in the full stop, so swapping the two changes the text
// that is sent.
inline constexpr const char* NO_ENCONTRADA_ESTRATEGIA = "Estrategia no encontrada";
inline constexpr const char* NO_ENCONTRADA = "No encontrada";
inline constexpr const char* POCAS_OPERACIONES = "Pocas operaciones en ese tramo para simular el examen.";

// Live challenges, the funding rule file and the Monte Carlo chart.
inline constexpr const char* ID_NO_VALIDO = "ID no válido";
inline constexpr const char* FUERA_DEL_BANCO = "La estrategia ya no está en el banco.";
inline constexpr const char* ELIGE_DEL_BANCO = "Elige una estrategia del banco.";
// The 20 is written into the sentence and has to move together with the limit it describes.
inline constexpr const char* MAX_RETOS = "Como mucho 20 retos a la vez: borra alguno.";
// Both placeholders are strings, so arguments passed in the wrong order still compile and only the
// sentence comes out wrong.
inline constexpr const char* RETO_CREADO =
    "Reto en directo creado: %s en %s. Empieza hoy; se pone al día solo cuando hay datos nuevos.";
inline constexpr const char* RETOS_DANADO =
    "El archivo de retos en directo %s está dañado: corrígelo o bórralo antes de cambiar los retos.";
inline constexpr const char* RETO_BORRADO = "Reto borrado.";
inline constexpr const char* RETO_NO_ENCONTRADO = "No encontrado.";
// Two counts of the same type: companies first, then accounts.
inline constexpr const char* REGLAS_GUARDADAS =
    "Reglas guardadas (%zu empresas, %zu cuentas). Se usan en los próximos cálculos.";
inline constexpr const char* REGLAS_RESTAURADAS = "Reglas de serie restauradas.";

// The generator configuration and the generator, exam, reserve and robustness actions.
inline constexpr const char* NO_ES_NUMERO = "» tiene que ser un número.";
inline constexpr const char* PESOS_NUMEROS = "Los pesos tienen que ser números.";
inline constexpr const char* PON_PESO = "Con el ranking a tu medida, pon peso a alguna medida.";
inline constexpr const char* POBLACION_NUMERO = "La población tiene que ser un número.";
inline constexpr const char* GENERADOR_YA = "El generador ya está en marcha.";
inline constexpr const char* ELIGE_SENAL = "Elige al menos una señal.";
inline constexpr const char* GENERADOR_EN_MARCHA = "Generador en marcha.";
// Begins with a space because it continues a finished sentence: after GENERADOR_EN_MARCHA it gives
// "Generador en marcha. Seguirá hasta que lo pares."
inline constexpr const char* SIN_LIMITE = " Seguirá hasta que lo pares.";
inline constexpr const char* SE_DETENDRA = "Se detendrá al acabar la generación en curso.";
inline constexpr const char* EXAMEN_EN_CURSO = "Examen en curso: tarda unos minutos.";
inline constexpr const char* EXAMEN_YA = "Ya hay un examen en curso: espera a que acabe.";
// The number of attempts is fixed text, not a placeholder.
inline constexpr const char* RESERVA_AGOTADA = "Ya se han usado los 2 intentos de la reserva.";
inline constexpr const char* RESERVA_YA = "Ya hay una prueba de reserva en curso.";
inline constexpr const char* RESERVA_EN_CURSO = "Prueba en la reserva en curso.";
inline constexpr const char* ID_VALIDO = "Escribe un ID válido, por ejemplo G00012.";
inline constexpr const char* PRO_YA = "Ya hay una robustez en curso (%s). Solo una a la vez.";
// The second placeholder takes a whole phrase such as PRO_RAPIDA or PRO_COMPLETA. Those start in
// lower case and bring the final full stop, which is why this format has none.
inline constexpr const char* PRO_EN_MARCHA = "Robustez profesional de %s en marcha: %s";
inline constexpr const char* PRO_RAPIDA = "unos 2–4 minutos (rápida, sin matriz).";
inline constexpr const char* PRO_COMPLETA = "unos 10–20 minutos (completa).";
inline constexpr const char* PRO_SIN_SITIO =
    "No hay sitio en el disco para el informe de %s: libera espacio y vuelve a lanzarlo.";

// Settings, market reload, quit and bank emptying.
inline constexpr const char* AJUSTES_NUMEROS = "Los ajustes tienen que ser números.";
inline constexpr const char* CAPITAL_RANGO = "El capital va de 100 $ a 100 millones.";
// Only the upper limit is filled in, as an unsigned int; the lower one is fixed text with a
// Spanish decimal comma. The examiner's message below has both limits fixed.
inline constexpr const char* CPU_GENERADOR = "Los núcleos del generador van de 0,2 a %u.";
inline constexpr const char* CPU_EXAMINADOR = "Los núcleos del examinador van de 0,1 a 4.";
// The capital arrives already formatted as text, so separators and decimals are up to the caller.
inline constexpr const char* AJUSTES_GUARDADOS =
    "Ajustes guardados (capital %s $). Se aplican en las próximas búsquedas.";
inline constexpr const char* RELEYENDO = "Releyendo los mercados…";
inline constexpr const char* CERRANDO = "Cerrando Orvanta…";
inline constexpr const char* PARA_GENERADOR = "Para el generador antes de vaciar el banco.";
inline constexpr const char* VACIADO = "Banco vaciado (se conservan las examinadas y las probadas en la reserva).";

// Workflows, the strategy editor, portfolios and the trade journal.
inline constexpr const char* PONLE_NOMBRE = "Ponle un nombre al flujo.";
inline constexpr const char* FLUJO_CAMBIAR = "Ese flujo está en marcha: páralo antes de cambiarlo.";
inline constexpr const char* FALTA_PANEL = "Falta la configuración del panel izquierdo (mercado y señales).";
inline constexpr const char* NUMERO_FLUJO = "Algún número del flujo no es válido.";
inline constexpr const char* PON_RONDAS = "Pon un número de rondas o de finalistas para que el flujo sepa cuándo parar.";
// The flow's name goes in as an argument and must not become part of the format: a % typed in the
// name is then printed as it is.
inline constexpr const char* FLUJO_GUARDADO = "Flujo «%s» guardado.";
inline constexpr const char* FLUJO_NO_ENCONTRADO = "Flujo no encontrado.";
inline constexpr const char* FLUJO_YA = "Ya hay un flujo en marcha: solo uno a la vez.";
inline constexpr const char* FLUJO_GENERADOR = "El generador está en marcha con otra búsqueda: páralo antes de lanzar el flujo.";
inline constexpr const char* FLUJO_EN_MARCHA = "Flujo «%s» en marcha.";
inline constexpr const char* FLUJO_SE_DETENDRA =
    "El flujo se detendrá al acabar el paso en curso (el generador, al acabar la generación).";
inline constexpr const char* FLUJO_PARALO = "Páralo antes de borrarlo.";
inline constexpr const char* FLUJO_BORRADO = "Flujo «%s» borrado (las estrategias y sus resultados se quedan).";
inline constexpr const char* ELIGE_MERCADO_TF = "Elige mercado y temporalidad en el panel izquierdo.";
inline constexpr const char* EDITOR_GENERADOR =
    "El generador está en marcha: páralo antes de guardar a mano (los dos escriben en el banco).";
inline constexpr const char* ELIGE_DOS = "Elige al menos dos estrategias.";
inline constexpr const char* CARTERA_YA = "Ya se está construyendo una cartera: espera a que acabe.";
inline constexpr const char* NUMERO_NO_VALIDO = "Algún número no es válido.";
inline constexpr const char* CONSTRUYENDO =
    "Construyendo la cartera «%s»: unos segundos (la primera vez, hasta un par de minutos).";
inline constexpr const char* CARTERA_BORRADA = "Cartera «%s» borrada.";
// For operations 1 to 20. From 21 on the sentence "de 20" would be wrong, and the next text fits
// instead: "Operación 21 guardada (el reto cuenta las 20 primeras)."
inline constexpr const char* RETO_GUARDADA = "Operación %zu de 20 guardada.";
inline constexpr const char* RETO_GUARDADA_FUERA = "Operación %zu guardada (el reto cuenta las 20 primeras).";
inline constexpr const char* RETO_BORRADA = "Operación borrada.";
// Feminine, for an operation; RETO_NO_ENCONTRADO, one letter away, is the masculine form for a
// challenge.
inline constexpr const char* RETO_NO_ENCONTRADA = "No encontrada.";
// Concerns the trade journal; RETOS_DANADO, with an S, is the text for the live challenges file.
inline constexpr const char* RETO_DANADO = "El diario de operaciones %s está dañado: corrígelo o bórralo antes de cambiarlo.";
}  // namespace servidor::textos
