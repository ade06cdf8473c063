#include "engine/mercados.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <vector>

#include "engine/constantes.hpp"
#include "paths/rutas.hpp"

namespace motor {

namespace fs = std::filesystem;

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

bool de_la_clase(std::string_view clase, std::optional<std::string_view> solo) {
    return es_clase(clase) && (!solo || *solo == clase);
}

// Enough rows and every price a finite number above 0 (a missing price is not).
bool aceptable(const Velas& d, std::size_t minimo) {
    if (d.filas() <= minimo) return false;
    for (const auto* v : {&d.open, &d.high, &d.low, &d.close})
        for (double x : *v)
            if (!(x > 0) || !std::isfinite(x)) return false;
    return true;
}

std::optional<Velas> leer_aceptable(const fs::path& ruta, std::size_t minimo) {
    auto d = leer_velas(ruta);
    if (!d || !aceptable(*d, minimo)) return std::nullopt;
    return d;
}

std::int64_t lapso(const Velas& d) { return d.filas() ? d.t_ns.back() - d.t_ns.front() : 0; }

}  // namespace

Mercados mercados(std::optional<std::string_view> solo) {
    return mercados_de(listar_csv(rutas::MERCADOS()), listar_csv(rutas::MINUTOS()), solo);
}

Mercados mercados_de(const std::vector<fs::path>& horas, const std::vector<fs::path>& minutos,
                     std::optional<std::string_view> solo) {
    Mercados ms;
    for (const auto& ruta : horas) {
        std::error_code ec;
        if (fs::file_size(ruta, ec) == 0 || ec) continue;
        auto nombre = ruta.filename().string();
        auto raiz = nombre.substr(0, nombre.size() - 4);
        auto corte = raiz.find('_');
        // A name that does not split into class and symbol is not a candle file of ours.
        if (corte == std::string::npos) continue;
        Clave k{raiz.substr(0, corte), raiz.substr(corte + 1)};
        if (!de_la_clase(k.clase, solo)) continue;
        auto d = leer_aceptable(ruta, 400);
        if (!d) continue;
        ms.poner(k, std::make_shared<const Velas>(std::move(*d)));
    }

    // Built apart and laid over the shared map at the end, so readers never see a half scan
    // and a concurrent scan of another class keeps its entries.
    std::map<Clave, Minutos> nuevos;
    std::set<Clave> nuevos_solo;
    for (const auto& ruta : minutos) {
        auto nombre = ruta.filename().string();
        auto raiz = nombre.substr(0, nombre.size() - 4);
        auto corte = raiz.find('_');
        if (corte == std::string::npos) continue;
        auto resto = raiz.substr(corte + 1);
        auto corte2 = resto.rfind('_');
        if (corte2 == std::string::npos) continue;
        auto gran = resto.substr(corte2 + 1);
        int minutos = gran == "1m" ? 1 : gran == "5m" ? 5 : 0;
        if (minutos == 0) continue;
        Clave k{raiz.substr(0, corte), resto.substr(0, corte2)};
        if (!de_la_clase(k.clase, solo)) continue;
        auto previo = nuevos.find(k);
        if (previo != nuevos.end() && previo->second.minutos <= minutos) continue;
        auto d = leer_aceptable(ruta, 2000);
        if (!d) continue;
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
