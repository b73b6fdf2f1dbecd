// Table-driven CRC-32 engines: the records and the calls over them. The loops over long
// blocks live in core/crc_kernels.cpp; they give the same register as the record's table.
#include "core/crc.h"

#include <new>

#include "core/crc_kernels.h"
#include "core/out_of_memory_log.h"
#include "core/precondition.h"

namespace {

constexpr long kModuleCrc = 27;  // "CRCK"

// The register after every byte of the block, starting from `c`.
std::uint32_t run(const crc* engine, std::uint32_t c, const char* data, std::uint32_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const bool reflected = engine->reflected != 0;
    // The kernels know the standard polynomial only; a record refilled for another one
    // (crc_inittab after changing the field) walks its own table.
    if (engine->polynomial != CRC_POLYNOMIAL) {
        return qk::crc_kernels::by_table(engine->table, reflected, c, p, length);
    }
    return qk::crc_kernels::best(reflected, c, p, length);
}

}  // namespace

crc* crc_create(crc_t kind) {
    bool reflected = false;
    switch (kind) {
        case 1:
        case 3:
        case 4:
            reflected = true;
            break;
        case 2:
        case 5:
            reflected = false;
            break;
        default:
            return nullptr;
    }
    crc* engine = new (std::nothrow) crc;
    if (engine == nullptr) {
        log_out_of_memory(kModuleCrc, sizeof(crc));
        return nullptr;
    }
    engine->polynomial = CRC_POLYNOMIAL;
    engine->reflected = reflected ? 1 : 0;
    crc_inittab(engine);
    return engine;
}

crc* crc_destroy(crc* engine) {
    delete engine;
    return nullptr;
}

std::uint32_t crc_calculate(const crc* engine, const char* data, std::uint32_t length,
                            std::uint32_t init) {
    // Stored checksums of empty blocks hold these values, not the general formula's 0.
    if (length == 0) return init == 0xFFFFFFFFu ? 0 : init;
    return run(engine, init, data, length) ^ init;
}

std::uint32_t crc_byte_calculate(const crc* engine, const char* data, std::uint32_t length,
                                 std::uint32_t value) {
    if (length == 0) return value;
    return run(engine, value, data, length);
}

std::uint32_t crc_reflect(std::uint32_t value, int bits) {
    qk::require(bits <= 32, "bits <= 32");
    return qk::crc_kernels::reflect(value, bits);
}

void crc_inittab(crc* engine) {
    const bool reflected = engine->reflected != 0;
    for (std::uint32_t i = 0; i < 256; ++i) {
        engine->table[i] = qk::crc_kernels::table_entry(i, reflected, engine->polynomial);
    }
}
