// The records of the SIDF tables other than the full paths: the volume, file-set and buffer
// records, the directory, file and stream records and the name-space characteristics. Each
// is a plain in-memory record that the codec fills from a stream or codes into one; `Init`
// gives the record its initial state. Texts in fixed arrays are NUL-terminated; each array
// holds the longest text its table field or the vault's record carries, with its NUL.
#pragma once

#include <cstdint>
#include <string>

#include "core/big_int.h"
#include "core/isotime.h"

// ---- volume, file set and buffer -------------------------------------------------------

struct vol_hdr {
    std::uint16_t media_type{};
    std::uint32_t format_name{};  // 0x53494446, the characters "SIDF"
    std::uint32_t format_version{};
    std::uint32_t sector_size{};  // size of one vault buffer of the stream
    std::uint16_t prior_media_type{};
    isotime volume_set_time{};
    isotime volume_time{};
    char volume_set_label[65]{};
    std::uint16_t volume_set_sequence{};
    char volume_label[66]{};
    std::uint32_t partition_number{};
    std::uint32_t volume_size{};
    std::uint16_t volume_write_count{};
    std::uint32_t file_mark_interval{};
    std::uint8_t file_mark_usage{};
    isotime expiration_time{};
    char extra_text[33]{};
    char authentication[33]{};

    void Init();
};

struct vol_tlr {
    isotime trailer_time{};

    void Init();
};

struct fset_hdr {
    std::uint32_t prev_object_location{};  // not coded
    std::uint32_t next_object_location{};  // not coded
    std::uint32_t file_set_id{};           // safeset number
    isotime file_set_time{};
    char file_set_label[65]{};
    std::uint8_t file_set_index_present{};
    std::uint32_t buffer_size{};
    std::uint32_t source_name_type{};
    char source_name[33]{};
    char source_name_alias[33]{};
    std::uint32_t source_os{};
    char source_os_version[33]{};
    std::uint32_t resource_name_space{};
    char resource_name[33]{};
    std::uint32_t resource_type{};
    char software_name[33]{};
    char software_type[33]{};
    char software_version[9]{};
    std::uint32_t format_version{};
    char authentication[33]{};
    char file_set_comment[129]{};
    std::uint32_t synchnum{};
    std::uint32_t synchcmp{};
    std::uint32_t category{};  // backup category and attribute bits
    std::uint32_t serialnum{};
    std::uint32_t on_generation{}, on_retention{};
    std::uint32_t nr_generation{}, nr_retention{};
    std::uint32_t of_generation{}, of_retention{};
    std::uint32_t peripheral{};  // location, device and class bits
    isotime backuptime{};
    std::uint8_t file_enc_type{};
    char file_enc_key[13]{};  // key check text, hexadecimal digits (12 at most)
    char task_name[34]{};
    VBigInt pool_serial_number{};
    VBigInt pool_file_size{};

    void Init();
    // One trace record of every member when the SIDF detail trace is on.
    void Trace() const;
};

struct fset_tlr {
    std::uint32_t value_80802a{};  // left 0 by this system
    std::uint32_t value_808029{};  // left 0
    std::uint32_t value_808039{};  // left 0
    std::uint32_t file_set_id{};
    isotime file_set_time{};
    char file_set_label[65]{};
    std::uint32_t source_name_type{};
    std::string source_name{};
    std::uint32_t source_os{};
    char source_os_version[33]{};
    std::uint32_t resource_name_space{};
    std::uint32_t resource_type{};
    char resource_name[33]{};
    char software_name[33]{};
    char software_type[33]{};
    char software_version[9]{};

    void Init();
};

struct buff_hdr {
    std::uint8_t buffer_type{};
    std::uint32_t buffer_size{};
    std::uint32_t value_8000{};  // written as 0
    std::uint32_t buffer_sequence{};  // from 1; the writer counts it up after each table
    std::uint32_t value_8{};          // read only
    std::uint32_t value_8008{};       // written as 0xFFFFFFFF
    std::uint32_t file_set_id{};
    // Identity fields that a reader accepts and this system never writes.
    isotime file_set_time{};
    char file_set_label[64]{};
    char software_name[32]{};
    char software_type[32]{};
    char software_version[8]{};
    std::uint32_t source_name_type{};
    char source_name[32]{};
    char source_name_alias[32]{};
    std::uint32_t source_os{};
    char source_os_version[32]{};
    isotime volume_set_time{};
    char volume_set_label[64]{};
    std::uint16_t volume_set_sequence{};

    void Init();
};

// ---- directory, file and stream -----------------------------------------------------------

struct sdir_hdr {
    std::uint16_t exclusion_options{};  // stream kinds excluded or unchanged
    std::uint32_t prev_backup_seq_no{};  // 0: no previous copy

    void Init();
};

struct sfil_hdr : sdir_hdr {
};

// Number of stream CRC slots in the directory and file trailers.
inline constexpr int SIDF_STREAM_CRC_SLOTS = 19;

struct sdir_tlr {
    std::uint32_t stream_crc[SIDF_STREAM_CRC_SLOTS]{};  // by stream type
    std::uint32_t post_proc_crc{};

    void Init();
};

struct sfil_tlr : sdir_tlr {
    std::uint32_t interdeferred{};  // 0 or 1

    void Init();
};

// Most block lengths one stream header carries: one per bit of the block map.
inline constexpr int SIDF_MAX_BLOCKS = 32;

struct strm_hdr {
    std::uint16_t stream_type{};
    std::uint16_t stream_format{};
    std::uint32_t stream_type_sequence{};  // 1 for the first segment of a stream
    std::string stream_name{};
    VBigInt stream_length{};
    VBigInt stream_uncompressed_length{};
    std::uint32_t stream_attributes{};
    std::uint8_t stream_compression{};
    std::uint32_t stream_size{};
    std::uint32_t stream_expanded_size{};
    std::uint32_t stream_original_size{};
    std::uint16_t block_size{};
    std::uint32_t block_map{};  // one bit per block present in this segment
    std::uint16_t block_lengths[SIDF_MAX_BLOCKS]{};
    std::uint32_t extended_attr_key{};  // read only
    isotime date_1{}, date_2{};           // not coded
    std::uint32_t value_800a{}, value_800b{};  // read only

    void Init();
};

struct strm_tlr {
    std::uint32_t stream_invalid{};  // read only
    std::uint32_t stream_crc{};
    std::string stream_hashes{};  // hash text of the stream's blocks

    void Init();
};

// ---- name-space characteristics -----------------------------------------------------------

struct fat_char {
    isotime modify_time{};
    std::uint8_t attributes{};
    std::uint32_t size{};

    void Init();
};

struct win32_char {
    std::uint32_t attributes{};
    isotime create_time{};
    isotime access_time{};
    isotime modify_time{};
    std::uint32_t size_high{};
    std::uint32_t size_low{};
    char short_name[16]{};
    std::uint32_t short_name_length{};  // not coded

    void Init();
};

struct hpfs_char {
    isotime modify_time{};
    isotime access_time{};
    isotime create_time{};
    std::uint8_t attributes{};
    std::uint32_t size{};
    std::uint32_t second_size{};

    void Init();
};

// Size of the NetWare text members.
inline constexpr int SIDF_NWFS_TEXT = 256;

struct nwfs_char {
    std::uint32_t attributes{};
    isotime modify_time{};
    std::uint32_t size_low{};
    std::uint32_t size_high{};
    std::uint16_t value_8151{};
    std::uint16_t value_8159{};
    isotime create_time{};
    isotime access_time{};
    isotime archive_time{};
    std::uint32_t value_8162{};
    std::uint32_t value_816a{};
    std::uint32_t value_8172{};
    std::uint16_t value_8179{};
    std::uint8_t value_8101{};
    char text_8119[SIDF_NWFS_TEXT + 1]{};
    char text_8120[SIDF_NWFS_TEXT + 1]{};
    char text_8117[SIDF_NWFS_TEXT + 1]{};

    void Init();
};

struct hfs_char {
    std::uint32_t value[5]{};

    void Init();
};

struct nfs_char {
    std::uint32_t mode{};  // file type bits 0xF000 and permission bits
    std::uint32_t group_id{};
    std::uint32_t rdev{};  // device number of a device file
    std::uint32_t owner_id{};
    std::uint32_t value_210{};
    isotime access_time{};
    isotime modify_time{};
    std::uint32_t nfs_size_high{};
    std::uint32_t nfs_size_low{};

    void Init();
};

struct as400_char : nfs_char {
    std::uint16_t ccsid{};  // coded character set of the file

    void Init();
};
