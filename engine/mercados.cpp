#include "engine/mercados.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <vector>

#include "common/formato.hpp"
#include "engine/constantes.hpp"
#include "engine/mensajes.hpp"
#include "paths/rutas.hpp"

namespace motor {

namespace fs = std::filesystem;
using comun::formato;

namespace {

std::mutex cerrojo_min;
std::map<Clave, Minutos> mapa_min;
std::set<Clave> solo_min;

// "*.csv" files of a folder in name order; a missing folder lists nothing.
std::vector<fs::path> listar_csv(const fs::path& carpeta) {
    std::vector<fs::path> r;
    std::error_code ec;
    for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
        auto nombre = it->path().filename().string();
        if (nombre.size() >= 4 && nombre.ends_with(".csv") && nombre.front() != '.') r.push_back(it->path());
    }
    std::sort(r.begin(), r.end());
    return r;
}

bool es_clase(std::string_view c) { return std::find(CLASES.begin(), CLASES.end(), c) != CLASES.end(); }

// Why a line is not a candle, in the words a person fixing the file needs.
std::string linea_mala(const FalloVelas& f) {
    std::string r = formato(textos::LINEA_MALA, f.linea);
    // A candle has at least five fields: four of another mark split it the way a spreadsheet
    // with decimal commas writes it.
    auto cuantos = [&f](char c) { return std::count(f.texto.begin(), f.texto.end(), c); };
    if (cuantos(';') >= 4) return r + formato(textos::PISTA_SEPARADOR, ";");
    if (cuantos('\t') >= 4) return r + formato(textos::PISTA_SEPARADOR, "tabulador");
    const bool letras = std::any_of(f.texto.begin(), f.texto.end(), [](char c) {
        return (c >= 'a' && c <= 'z' && c != 'e') || (c >= 'A' && c <= 'Z' && c != 'E');
    });
    if (f.linea == 1 && letras) return r + textos::PISTA_CABECERA;
    return r;
}

// The candle table of a file when it has more than `minimo` rows and every price is a finite
// number above 0 (a missing price is not); else why not.
std::optional<Velas> leer_aceptable(const fs::path& ruta, std::size_t minimo, std::string& motivo) {
    FalloVelas fallo;
    auto d = leer_velas(ruta, &fallo);
    if (!d) {
        motivo = fallo.ilegible ? textos::ILEGIBLE : fallo.linea == 0 ? textos::SIN_VELAS : linea_mala(fallo);
        return std::nullopt;
    }
    if (d->filas() <= minimo) {
        motivo = formato(textos::POCAS_VELAS, d->filas(), minimo);
        return std::nullopt;
    }
    const std::pair<const std::vector<double>*, const char*> precios[] = {
        {&d->open, "precio de apertura"}, {&d->high, "máximo"}, {&d->low, "mínimo"}, {&d->close, "cierre"}};
    for (const auto& [columna, nombre] : precios)
        for (std::size_t fila = 0; fila < columna->size(); ++fila)
            if (const double x = (*columna)[fila]; !(x > 0) || !std::isfinite(x)) {
                motivo = formato(textos::PRECIO_MALO, nombre, static_cast<long long>(d->t_ns[fila] / 1'000'000'000));
                return std::nullopt;
            }
    return d;
}

// Splits "clase_resto" of a file name without ".csv"; nothing when there is no "_".
std::optional<std::pair<std::string, std::string>> partir(const fs::path& ruta) {
    const auto nombre = ruta.filename().string();
    const auto raiz = nombre.substr(0, nombre.size() - 4);
    const auto corte = raiz.find('_');
    if (corte == std::string::npos) return std::nullopt;
    return std::pair{raiz.substr(0, corte), raiz.substr(corte + 1)};
}

// Whether a file of class `clase` belongs to this scan; a class that no scan knows is a
// fault of the file, worth naming.
bool de_la_clase(std::string_view clase, std::optional<std::string_view> solo, const fs::path& ruta,
                 std::vector<Descarte>* descartes) {
    if (!es_clase(clase)) {
        if (descartes) descartes->push_back({ruta, formato(textos::CLASE_DESCONOCIDA, std::string(clase).c_str())});
        return false;
    }
    return !solo || *solo == clase;
}

std::atomic<AvisoDescarte> aviso_descarte{nullptr};

std::int64_t lapso(const Velas& d) { return d.filas() ? d.t_ns.back() - d.t_ns.front() : 0; }

}  // namespace

void instalar_aviso_descarte(AvisoDescarte aviso) { aviso_descarte.store(aviso); }

Mercados mercados(std::optional<std::string_view> solo) {
    const AvisoDescarte aviso = aviso_descarte.load();
    std::vector<Descarte> descartes;
    Mercados ms = mercados_de(listar_csv(rutas::MERCADOS()), listar_csv(rutas::MINUTOS()), solo,
                              aviso ? &descartes : nullptr);
    for (const auto& d : descartes) aviso(d);
    return ms;
}

Mercados mercados_de(const std::vector<fs::path>& horas, const std::vector<fs::path>& minutos,
                     std::optional<std::string_view> solo, std::vector<Descarte>* descartes) {
    auto descartar = [descartes](const fs::path& ruta, std::string motivo) {
        if (descartes) descartes->push_back({ruta, std::move(motivo)});
    };
    Mercados ms;
    for (const auto& ruta : horas) {
        // A name that does not split into class and symbol is not a candle file of ours.
        const auto partes = partir(ruta);
        if (!partes) {
            descartar(ruta, textos::NOMBRE_MALO);
            continue;
        }
        Clave k{partes->first, partes->second};
        if (!de_la_clase(k.clase, solo, ruta, descartes)) continue;
        std::error_code ec;
        if (fs::file_size(ruta, ec) == 0 || ec) {
            descartar(ruta, ec ? textos::ILEGIBLE : textos::VACIO);
            continue;
        }
        std::string motivo;
        auto d = leer_aceptable(ruta, 400, motivo);
        if (!d) {
            descartar(ruta, std::move(motivo));
            continue;
        }
        ms.poner(k, std::make_shared<const Velas>(std::move(*d)));
    }

    // Built apart and laid over the shared map at the end, so readers never see a half scan
    // and a concurrent scan of another class keeps its entries.
    std::map<Clave, Minutos> nuevos;
    std::set<Clave> nuevos_solo;
    for (const auto& ruta : minutos) {
        const auto partes = partir(ruta);
        if (!partes) {
            descartar(ruta, textos::NOMBRE_MALO);
            continue;
        }
        const auto& resto = partes->second;
        auto corte2 = resto.rfind('_');
        auto gran = corte2 == std::string::npos ? std::string() : resto.substr(corte2 + 1);
        int minutos = gran == "1m" ? 1 : gran == "5m" ? 5 : 0;
        Clave k{partes->first, resto.substr(0, corte2)};
        if (!de_la_clase(k.clase, solo, ruta, descartes)) continue;
        if (minutos == 0) {
            descartar(ruta, textos::NOMBRE_MINUTOS);
            continue;
        }
        auto previo = nuevos.find(k);
        if (previo != nuevos.end() && previo->second.minutos <= minutos) continue;
        std::string motivo;
        auto d = leer_aceptable(ruta, 2000, motivo);
        if (!d) {
            descartar(ruta, std::move(motivo));
            continue;
        }
        auto tabla = std::make_shared<const Velas>(std::move(*d));
        nuevos[k] = Minutos{tabla, minutos};
        if (!ms.contiene(k) || nuevos_solo.count(k)) {
            ms.poner(k, tabla);
            nuevos_solo.insert(k);
        }
    }

    std::lock_guard lock(cerrojo_min);
    std::erase_if(mapa_min, [&](const auto& e) { return !solo || e.first.clase == *solo; });
    std::erase_if(solo_min, [&](const Clave& k) { return !solo || k.clase == *solo; });
    mapa_min.merge(nuevos);
    solo_min.merge(nuevos_solo);
    return ms;
}

std::optional<Minutos> MIN_de(const Clave& k) {
    std::lock_guard lock(cerrojo_min);
    auto it = mapa_min.find(k);
    if (it == mapa_min.end()) return std::nullopt;
    return it->second;
}

std::map<Clave, Minutos> MIN_copia() {
    std::lock_guard lock(cerrojo_min);
    return mapa_min;
}

bool en_SOLO_MIN(const Clave& k) {
    std::lock_guard lock(cerrojo_min);
    return solo_min.count(k) != 0;
}

std::set<Clave> SOLO_MIN_copia() {
    std::lock_guard lock(cerrojo_min);
    return solo_min;
}

bool horario(const Clave& k) { return !k.simbolo.starts_with("Y-"); }

std::string base(const Clave& k) { return horario(k) ? k.simbolo : k.simbolo.substr(2); }

bool usable(const Clave& k, std::string_view tf, const Mercados& ms) {
    if (es_minutos(tf)) {
        auto m = MIN_de(k);
        return m && MIN_TF(tf) % m->minutos == 0;
    }
    if (en_SOLO_MIN(k)) return false;
    if (tf != "1d") {
        TF(tf);  // an unknown time frame is a lookup error
        return horario(k);
    }
    Clave gemelo{k.clase, horario(k) ? "Y-" + k.simbolo : base(k)};
    if (!ms.contiene(gemelo)) return true;
    auto propio = lapso(*ms.en(k)), otro = lapso(*ms.en(gemelo));
    return propio > otro || (propio == otro && horario(k));
}

}  // namespace motor
