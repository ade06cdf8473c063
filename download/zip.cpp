/*
 * Reads the first member of a ZIP held in memory through libzip and returns its bytes. The
 * caller's buffer becomes a source, the source an archive and the archive an open member, which is
 * then read in a growing buffer up to the cap. libzip failures leave as ErrorDescarga through one
 * helper, and the two deleters close member and archive on each way out, member first.
 */
#include "download/zip.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>

#include "download/mensajes.hpp"
#include "download/modulo.hpp"

namespace descargar {

namespace {

[[noreturn]] void danado(const std::string& detalle) {
    throw ErrorDescarga(ErrorDescarga::Tipo::respuesta, mensajes::zip_danado(detalle));
}

struct CerrarZip {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct CerrarMiembro {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

std::string primer_miembro(std::string_view datos, std::size_t tope) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves ownership of the bytes with the caller: libzip neither copies nor frees them,
    // so they must outlive the archive.
    zip_source_t* fuente = zip_source_buffer_create(datos.data(), datos.size(), 0, &error);
    if (!fuente) {
        zip_error_fini(&error);
        danado("sin memoria");
    }
    std::unique_ptr<zip_t, CerrarZip> z(zip_open_from_source(fuente, ZIP_RDONLY, &error));
    if (!z) {
        // A failed open does not take the source over, so it is freed here; after a successful
        // open the archive frees it.
        zip_source_free(fuente);
        // Copied before zip_error_fini, which may free the text.
        const std::string detalle = zip_error_strerror(&error);
        zip_error_fini(&error);
        danado(detalle);
    }
    zip_error_fini(&error);
    if (zip_get_num_entries(z.get(), 0) < 1) danado("no contiene ningún archivo");
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), 0, 0, &st) != 0) danado(zip_strerror(z.get()));
    if ((st.valid & ZIP_STAT_SIZE) && st.size > tope) danado(mensajes::miembro_grande(tope));
    std::unique_ptr<zip_file_t, CerrarMiembro> f(zip_fopen_index(z.get(), 0, 0));
    if (!f) danado(zip_strerror(z.get()));
    // The stated size may lie: read at most one byte past the cap.
    std::string r;
    // The spare byte lets the end be seen without growing: a stated 100 gives 101, and the read
    // after byte 100 returns 0.
    r.resize((st.valid & ZIP_STAT_SIZE) ? static_cast<std::size_t>(st.size) + 1 : std::size_t{1} << 16);
    std::size_t n = 0;
    for (;;) {
        if (n == r.size()) {
            if (r.size() > tope) danado(mensajes::miembro_grande(tope));
            r.resize(std::min(r.size() * 2 + 1, tope + 1));
        }
        const zip_int64_t leidos = zip_fread(f.get(), r.data() + n, r.size() - n);
        if (leidos < 0) danado(zip_file_strerror(f.get()));
        if (leidos == 0) break;
        n += static_cast<std::size_t>(leidos);
    }
    // Needed when the cap is below the 65536 starting size: the member may end past the cap
    // without filling the buffer.
    if (n > tope) danado(mensajes::miembro_grande(tope));
    r.resize(n);
    return r;
}

}  // namespace descargar
