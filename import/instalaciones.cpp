/*
 * Finds the MQL5 folders of MetaTrader 5 on this computer, copies the script files into them, and
 * reads and writes JSON files. The search runs in stages: patrones gives the patterns for the
 * system, buscar expands one pattern against the disk, and instalaciones keeps the matches that
 * hold a Scripts folder, merged by real path. instalar_script then treats each of those
 * separately, so a folder that fails doesn't stop the others. The shared state is the script
 * folder, fixed once, and the mutex for JSON writes.
 */
#include "import/instalaciones.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "common/archivos.hpp"
#include "common/utf8.hpp"
#include "paths/rutas.hpp"

namespace pasavelas {

namespace fs = std::filesystem;

namespace {

// The MetaTrader 5 application for macOS keeps its Windows prefix under this name.
constexpr const char* PREFIJO_MACOS = "net.metaquotes.wine.metatrader5";

std::mutex cerrojo_json;

char minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// "*" as any run of characters; other characters as themselves.
bool coincide(std::string_view patron, std::string_view nombre, bool sin_mayusculas) {
    // A leading dot must be asked for by the pattern: "*" skips ".wine", while ".wine*" matches
    // it.
    if (!nombre.empty() && nombre.front() == '.' && (patron.empty() || patron.front() != '.')) return false;
    // estrella is the place of the last "*" met and vuelta the place in the name where its run
    // ends. On a mismatch the run grows by one character and matching resumes after the star. With
    // "*ab" and "aab", "a" matches, "b" fails against the second "a", the run becomes "a", and
    // "ab" then matches the rest.
    std::size_t p = 0, n = 0, estrella = std::string_view::npos, vuelta = 0;
    auto igual = [&](char a, char b) { return sin_mayusculas ? minuscula(a) == minuscula(b) : a == b; };
    while (n < nombre.size()) {
        if (p < patron.size() && patron[p] == '*') {
            estrella = p++;
            vuelta = n;
        } else if (p < patron.size() && igual(patron[p], nombre[n])) {
            ++p, ++n;
        } else if (estrella != std::string_view::npos) {
            p = estrella + 1;
            n = ++vuelta;
        } else {
            return false;
        }
    }
    while (p < patron.size() && patron[p] == '*') ++p;
    return p == patron.size();
}

// Copies one file keeping its mode and time stamps.
void copiar(const fs::path& origen, const fs::path& destino) {
    fs::copy_file(origen, destino, fs::copy_options::overwrite_existing);
    fs::permissions(destino, fs::status(origen).permissions(), fs::perm_options::replace);
#ifndef _WIN32
    // Time stamps are set after the copy, because writing the contents gives the file new ones.
    struct stat st {};
    if (::stat(origen.c_str(), &st) != 0) throw fs::filesystem_error("stat", origen, std::error_code(errno, std::generic_category()));
    const struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, destino.c_str(), tiempos, 0) != 0)
        throw fs::filesystem_error("utimensat", destino, std::error_code(errno, std::generic_category()));
#else
    fs::last_write_time(destino, fs::last_write_time(origen));
#endif
}

bool instalar_en(const fs::path& m) {
    try {
        for (const char* extension : {".mq5", ".ex5"}) {
            const fs::path origen = CARPETA_SCRIPT() / (std::string(SCRIPT) + extension);
            // An absent script file is skipped and doesn't count as a failure; a copy that fails
            // ends the work for this folder and leaves earlier copies in place.
            if (fs::is_regular_file(origen)) copiar(origen, m / "Scripts" / origen.filename());
        }
        fs::create_directories(m / "Files" / "Orvanta");
        return true;
    } catch (const fs::filesystem_error&) {
        return false;
    }
}

}  // namespace

const fs::path& CARPETA_SCRIPT() {
    static const fs::path carpeta = [] {
        fs::path junto_a_web = rutas::RECURSOS().parent_path() / "mql5";
        std::error_code ec;
        if (fs::is_directory(junto_a_web, ec)) return junto_a_web;
        // The address of a static object lies inside this module, which lets carpeta_de find the
        // folder of the library itself.
        static const int ancla = 0;
        return comun::carpeta_de(&ancla) / "mql5";
    }();
    return carpeta;
}

std::vector<Patron> patrones(comun::Sistema sistema, const LectorEntorno& entorno, const fs::path& casa) {
    const std::vector<std::string> programa = {"*", "MQL5"};
    switch (sistema) {
        case comun::Sistema::macos: {
            const fs::path soporte = casa / "Library" / "Application Support";
            // A folder can match both patterns; instalaciones later merges the two by real path.
            return {{soporte, {PREFIJO_MACOS, "drive_c", "Program Files", "*", "MQL5"}},
                    {soporte, {"*", "drive_c", "Program Files", "*MetaTrader*", "MQL5"}}};
        }
        case comun::Sistema::windows: {
            // Set but empty counts as unset: an empty base would search the current folder.
            auto valor = [&](const char* nombre, const char* defecto) {
                auto v = entorno(nombre);
                return fs::path(v && !v->empty() ? *v : defecto);
            };
            const auto appdata = entorno("APPDATA");
            const fs::path ap = appdata && !appdata->empty() ? fs::path(*appdata) : casa / "AppData" / "Roaming";
            return {{ap, {"MetaQuotes", "Terminal", "*", "MQL5"}},
                    {valor("ProgramFiles", "C:\\Program Files"), programa},
                    {valor("ProgramFiles(x86)", "C:\\Program Files (x86)"), programa}};
        }
        case comun::Sistema::linux:
            break;
    }
    return {{casa, {".wine*", "drive_c", "Program Files", "*", "MQL5"}},
            {casa, {".mt5", "drive_c", "Program Files", "*", "MQL5"}}};
}

std::vector<fs::path> buscar(const Patron& patron, bool sin_mayusculas) {
    std::vector<fs::path> actuales = {patron.base};
    std::error_code ec;
    if (!fs::is_directory(patron.base, ec)) return {};
    // Each round replaces the folders reached so far with their matches for the next component;
    // once a round finds nothing, the result stays empty.
    for (std::size_t k = 0; k < patron.partes.size(); ++k) {
        const std::string& parte = patron.partes[k];
        const bool ultima = k + 1 == patron.partes.size();
        std::vector<fs::path> siguientes;
        for (const auto& carpeta : actuales) {
            if (parte.find('*') == std::string::npos) {
                // A component without a star is tested directly, without listing the folder, so
                // the file system decides about case here and not sin_mayusculas.
                const fs::path p = carpeta / parte;
                if (fs::exists(p, ec)) siguientes.push_back(p);
                continue;
            }
            for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
                if (!coincide(parte, it->path().filename().string(), sin_mayusculas)) continue;
                std::error_code ec2;
                // Before the last component only folders can be descended into; the last may be of
                // any kind, and instalaciones checks it through its Scripts folder.
                if (ultima || it->is_directory(ec2)) siguientes.push_back(it->path());
            }
            // An unreadable folder ends only its own listing; the error is dropped and the next
            // folder is searched.
            ec.clear();
        }
        actuales = std::move(siguientes);
    }
    return actuales;
}

std::vector<std::string> instalaciones() {
    const auto sistema = comun::sistema_actual();
    auto leer = [](const char* n) { return comun::entorno(n); };
    std::set<std::string> reales;
    for (const auto& patron : patrones(sistema, leer, comun::carpeta_personal()))
        for (const auto& m : buscar(patron, sistema == comun::Sistema::windows)) {
            std::error_code ec;
            if (!fs::is_directory(m / "Scripts", ec)) continue;
            // canonical resolves links, so an installation reached by two paths becomes one entry
            // in the set; a path it can't resolve is left out.
            const fs::path real = fs::canonical(m, ec);
            if (!ec) reales.insert(real.string());
        }
    return {reales.begin(), reales.end()};
}

std::vector<std::string> instalar_script() {
    std::vector<std::string> hechas;
    for (const auto& m : instalaciones())
        if (instalar_en(m)) hechas.push_back(m);
    return hechas;
}

Json _leer(const fs::path& p, Json defecto) {
    const auto texto = comun::leer_texto(p);
    if (!texto || !comun::utf8_valido(*texto)) return defecto;
    auto valor = comun::probar_json(*texto);
    return valor ? std::move(*valor) : defecto;
}

void _guardar(const fs::path& p, const Json& d) {
    std::string texto = comun::escribir_json(d, comun::EstiloJson::sangrado(1, false));
#ifdef _WIN32
    // Line breaks in the platform's form; JSON strings never hold a raw one.
    std::string crlf;
    for (char c : texto) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    texto.swap(crlf);
#endif
    // The text is built before the lock is taken, so the lock covers just the file write. It is
    // one lock for all paths, so writes to different files also wait for each other.
    std::lock_guard lock(cerrojo_json);
    comun::escribir_atomico(p, texto);
}

}  // namespace pasavelas
