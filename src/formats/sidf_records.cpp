// Initial states of the SIDF table records and of the full-path record: numbers 0, texts
// empty, dates the null time.
#include "formats/full_path_record.h"
#include "formats/sidf_records.h"

void vol_hdr::Init() { *this = vol_hdr{}; }
void vol_tlr::Init() { *this = vol_tlr{}; }
void fset_hdr::Init() { *this = fset_hdr{}; }
void fset_tlr::Init() { *this = fset_tlr{}; }
void buff_hdr::Init() { *this = buff_hdr{}; }
void sdir_hdr::Init() { *this = sdir_hdr{}; }
void sdir_tlr::Init() { *this = sdir_tlr{}; }
void sfil_tlr::Init() { *this = sfil_tlr{}; }
void strm_hdr::Init() { *this = strm_hdr{}; }
void strm_tlr::Init() { *this = strm_tlr{}; }
void fat_char::Init() { *this = fat_char{}; }
void win32_char::Init() { *this = win32_char{}; }
void hpfs_char::Init() { *this = hpfs_char{}; }
void nwfs_char::Init() { *this = nwfs_char{}; }
void hfs_char::Init() { *this = hfs_char{}; }
void nfs_char::Init() { *this = nfs_char{}; }
void as400_char::Init() { *this = as400_char{}; }

void fnsblk::Init() { *this = fnsblk{}; }
void full_pth::Init() { *this = full_pth{}; }
