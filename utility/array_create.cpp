// --create and --grow: a new array (plain, nested, or the target of a transformation of an
// existing one), or hot spares.

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "ark.h"
#include "commands.h"
#include "numbers.h"
#include "option_parser.h"
#include "selection.h"
#include "targets.h"

namespace {

// Each long option maps to the same letter as the short-option string in createCommand, so
// "--disks X" and "-d X" take the same branch; the all-null entry ends the table.
const LongOption kCreateOptions[] = {
    {"level", kRequiredArgument, nullptr, 'l'},
    {"size", kRequiredArgument, nullptr, 'z'},
    {"block", kRequiredArgument, nullptr, 'k'},
    {"disks", kRequiredArgument, nullptr, 'd'},
    {"matrix", kRequiredArgument, nullptr, 'm'},
    {"name", kRequiredArgument, nullptr, 'n'},
    {"foreground", kNoArgument, nullptr, 'f'},
    {"background", kNoArgument, nullptr, 'b'},
    {"cache-policy", kRequiredArgument, nullptr, 'y'},
    {"source", kRequiredArgument, nullptr, 'S'},
    {nullptr, 0, nullptr, 0},
};

// Stored as params.init_options. It stays 0 when neither -f nor -b is given, and whichever of the
// two comes last wins, since each case overwrites `init`.
constexpr uint8_t kInitForeground = 1;
constexpr uint8_t kInitBackground = 2;
// Sectors of 512 bytes in one MB; -z is in MB, so "-z 100" becomes a capacity of 100 * 2048 =
// 204800 sectors.
constexpr uint64_t kSectorsPerMB = 2048;

// Maps a name the user types to what the request carries. RAID50, for example, sends ARK_RAID5
// with `nested` set, and that flag alone makes createCommand demand equal sub-arrays and fill
// params.subdisks.
struct Level {
    const char* name;
    uint8_t raidlevel;  // what the request carries (the sub-array level of a nested array)
    bool nested;
};

const Level kLevels[] = {
    {"RAID0", ARK_RAID0, false}, {"RAID1", ARK_RAID1, false}, {"RAID5", ARK_RAID5, false},
    {"RAID6", ARK_RAID6, false}, {"JBOD", ARK_JBOD, false},   {"RAID10", ARK_RAID1, true},
    {"RAID50", ARK_RAID5, true}, {"RAID60", ARK_RAID6, true},
};

// Case-insensitive, so "raid10" finds RAID10. Null for any other text; "spare" is handled before
// this is called.
const Level* findLevel(const char* name) {
    for (const Level& l : kLevels)
        if (strcasecmp(name, l.name) == 0) return &l;
    return nullptr;
}

// The driver's cache-policy mask for a level: one bit (1 << policy) per policy it allows.
bool policyAllowed(uint8_t raidlevel, uint8_t policy) {
    // raid_levels and cache_policies are parallel arrays indexed by i; the scan stops at the first
    // zero level or at the end of the array.
    for (size_t i = 0; i < sizeof g_driverInfo.raid_levels && g_driverInfo.raid_levels[i]; ++i) {
        if (g_driverInfo.raid_levels[i] == raidlevel)
            return (g_driverInfo.cache_policies[i] >> policy) & 1;
    }
    // A level the driver does not list allows no policy at all.
    return false;
}

bool levelSupported(uint8_t raidlevel) {
    // Same scan as policyAllowed: up to the first zero entry or the end of raid_levels.
    for (size_t i = 0; i < sizeof g_driverInfo.raid_levels && g_driverInfo.raid_levels[i]; ++i)
        if (g_driverInfo.raid_levels[i] == raidlevel) return true;
    return false;
}

// The block-size shift of a size in KB: 1K is shift 1 (512 << 1 bytes).
bool blockShift(uint64_t kb, uint8_t& shift) {
    // Only exact powers of two pass, and shift is the exponent plus one: 64 KB is 1 << 6, so shift
    // is 7. Sizes such as 48 KB, or anything from 2^31 KB up, fail.
    for (uint8_t s = 1; s < 32; ++s) {
        if ((uint64_t{1} << (s - 1)) == kb) {
            shift = s;
            return true;
        }
    }
    return false;
}

// "N*M": N sub-arrays of M disks each.
bool parseMatrix(const char* text, uint64_t& groups, uint64_t& perGroup) {
    const char* star = std::strchr(text, '*');
    // The count before '*' must be under 8 characters so it fits `first` with its terminator; the
    // zeroed buffer supplies the NUL. For "4*2", groups is 4 and perGroup is 2, each parsed with
    // the bounds 2 and ARK_MAX_MEMBERS.
    if (star == nullptr || static_cast<size_t>(star - text) >= 8) return false;
    char first[8] = {};
    std::memcpy(first, text, static_cast<size_t>(star - text));
    return parseDecimal(first, 2, ARK_MAX_MEMBERS, groups) &&
           parseDecimal(star + 1, 2, ARK_MAX_MEMBERS, perGroup);
}

// The number an array has in the list (as -Q -a counts), or 0.
int arrayNumber(uint32_t id) {
    // Counts only array-type records in list order, so legacy disks and unreadable entries do not
    // shift the numbering. The result is 1-based.
    uint32_t ids[kDeviceListMax];
    const int n = arkGetLDList(g_currentDomain, ids, kDeviceListMax);
    int number = 0;
    for (int i = 0; i < n; ++i) {
        ARK_VD_INFO info;
        if (!readDeviceInfo(ids[i], info) || info.type != ARK_VD_TYPE_ARRAY) continue;
        ++number;
        if (ids[i] == id) return number;
    }
    return 0;
}

int assignSpares(const uint32_t* disks, int count) {
    // Stops at the first disk the driver refuses; disks assigned before it stay spares. An empty
    // list returns 0.
    for (int i = 0; i < count; ++i) {
        if (arkAssignSpareDisk(g_currentDomain, disks[i]) != 0) {
            const char* name = deviceLocationName(disks[i]);
            std::printf("fail to assign spare disk %s\n", name ? name : "?");
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Option texts are collected first and checked afterwards, each against the driver limits in
// g_driverInfo, and a zeroed ARK_ARRAY_PARAMS is filled as they pass. The capacity the driver
// reports is checked before the create request. Returns 0 on success and 1 after printing a
// message on any failure.
int createCommand(int argc, char** argv) {
    const char *levelText = nullptr, *sizeText = nullptr, *blockText = nullptr;
    const char *diskText = nullptr, *matrixText = nullptr, *name = nullptr;
    const char *policyText = nullptr, *sourceText = nullptr;
    uint8_t init = 0;
    for (;;) {
        // A repeated option keeps only its last value.
        const int option = getoptLong(argc, argv, "l:z:k:d:n:fbS:y:m:", kCreateOptions);
        if (option == -1) break;
        switch (option) {
            case 'l':
                levelText = g_optArg;
                break;
            case 'z':
                sizeText = g_optArg;
                break;
            case 'k':
                blockText = g_optArg;
                break;
            case 'd':
                diskText = g_optArg;
                break;
            case 'm':
                matrixText = g_optArg;
                break;
            case 'n':
                name = g_optArg;
                break;
            case 'f':
                init = kInitForeground;
                break;
            case 'b':
                init = kInitBackground;
                break;
            case 'y':
                policyText = g_optArg;
                break;
            case 'S':
                sourceText = g_optArg;
                break;
            case ':':
                std::printf("option needs a value\n");
                return 1;
            default:
                std::printf("invalid option\n");
                return 1;
        }
    }
    // Both are needed even for spares.
    if (levelText == nullptr || diskText == nullptr) {
        std::printf("give the array type (-l) and its disks (-d)\n");
        return 1;
    }
    uint32_t disks[ARK_MAX_MEMBERS];
    int count = 0;
    // Spares skip every other option; only the disk list is used.
    if (strcasecmp(levelText, "spare") == 0) {
        if (!collectDisks(diskText, disks, ARK_MAX_MEMBERS, count)) return 1;
        return assignSpares(disks, count);
    }
    const Level* level = findLevel(levelText);
    // An unknown name and a level the driver lacks get the same message.
    if (level == nullptr || !levelSupported(level->raidlevel)) {
        std::printf("array type %s is not supported\n", levelText);
        return 1;
    }

    // Zeroed so that any option not given reaches the driver as 0, and so that aname ends with
    // NULs after a shorter memcpy.
    ARK_ARRAY_PARAMS params{};
    params.raidlevel = level->raidlevel;
    params.init_options = init;
    uint64_t number = 0;
    if (sizeText != nullptr) {
        // The upper bound UINT64_MAX / 2048 keeps the multiplication below from overflowing.
        if (!parseDecimal(sizeText, 1, UINT64_MAX / kSectorsPerMB, number)) {
            std::printf("invalid size %s\n", sizeText);
            return 1;
        }
        params.capacity = number * kSectorsPerMB;
    }
    if (blockText != nullptr) {
        uint8_t shift = 0;
        // The message turns the driver's shifts back into KB: a shift range of 1 to 8 prints 1 to
        // 128 KB. A shift of 0 is printed as 1 KB rather than shifting by -1.
        if (!parseDecimal(blockText, 1, UINT32_MAX, number) || !blockShift(number, shift) ||
            shift < g_driverInfo.bs_shift_min || shift > g_driverInfo.bs_shift_max) {
            std::printf("block size %s KB is not supported (%d to %d KB)\n", blockText,
                        1 << (g_driverInfo.bs_shift_min > 0 ? g_driverInfo.bs_shift_min - 1 : 0),
                        1 << (g_driverInfo.bs_shift_max > 0 ? g_driverInfo.bs_shift_max - 1 : 0));
            return 1;
        }
        params.bs_shift = shift;
    }
    if (policyText != nullptr) {
        if (strcasecmp(policyText, "WB") == 0) {
            params.cache_policy = ARK_CACHE_WRITE_BACK;
        } else if (strcasecmp(policyText, "WT") == 0) {
            params.cache_policy = ARK_CACHE_WRITE_THROUGH;
        } else {
            std::printf("invalid cache policy %s\n", policyText);
            return 1;
        }
        // Checked against the mask of the request level, so RAID10 is checked against RAID1's
        // mask.
        if (!policyAllowed(level->raidlevel, params.cache_policy)) {
            std::printf("cache policy %s is not supported for %s\n", policyText, level->name);
            return 1;
        }
    }
    if (name != nullptr) {
        // A name of exactly sizeof aname characters is accepted and copied without a terminator.
        if (std::strlen(name) > sizeof params.aname) {
            std::printf("array name is longer than %d characters\n", int(sizeof params.aname));
            return 1;
        }
        if (!arrayNameIsFree(name)) {
            std::printf("array name %s is already in use\n", name);
            return 1;
        }
        std::memcpy(params.aname, name, std::strlen(name));
    }
    if (sourceText != nullptr) {
        // A source makes the new array the target of that array's transformation; 0 means the
        // reference named no array.
        params.source_id = parseTopArrayId(sourceText);
        if (params.source_id == 0) {
            std::printf("no such array\n");
            return 1;
        }
    }
    if (!collectDisks(diskText, disks, ARK_MAX_MEMBERS, count)) return 1;
    // With no -m, nested levels default to pairs, so 8 disks make 4*2. Then 5 disks fail, because
    // 2*2 is not 5, and 6 disks with "-m 2*4" fail, because 8 is not 6. At least two groups are
    // required.
    if (level->nested) {
        uint64_t groups = static_cast<uint64_t>(count) / 2, perGroup = 2;
        if (matrixText != nullptr && !parseMatrix(matrixText, groups, perGroup)) {
            std::printf("invalid matrix %s (N*M: N sub-arrays of M disks)\n", matrixText);
            return 1;
        }
        if (groups < 2 || groups * perGroup != static_cast<uint64_t>(count)) {
            std::printf("%s needs sub-arrays of equal size: %d disks do not make %llu*%llu\n",
                        level->name, count, static_cast<unsigned long long>(groups),
                        static_cast<unsigned long long>(perGroup));
            return 1;
        }
        params.subdisks = static_cast<uint8_t>(perGroup);
    } else if (matrixText != nullptr) {
        std::printf("a matrix is for RAID10, RAID50 and RAID60 only\n");
        return 1;
    }
    params.ndisks = static_cast<uint8_t>(count);
    // Only the collected disks are copied; the remaining member slots stay zero.
    std::memcpy(params.members, disks, sizeof(uint32_t) * static_cast<size_t>(count));

    uint64_t capacity = 0;
    // The driver must be able to compute a nonzero capacity for these parameters before the array
    // is created; the value is only checked, not stored into params.
    if (arkGetRAIDCapacity(g_currentDomain, &params, &capacity) != 0 || capacity == 0) {
        std::printf("these disks cannot hold a %s array\n", level->name);
        return 1;
    }
    const int id = arkCreateArray(g_currentDomain, &params);
    if (id == 0) {
        std::printf("fail to create array\n");
        return 1;
    }
    // A transformation target is not numbered here; the user starts it with -T on the source
    // array.
    if (params.source_id != 0) {
        std::printf("array %s will be transformed; start it with -T %s -r\n", sourceText,
                    sourceText);
        return 0;
    }
    // Prints 0 when the new id is not found among the listed arrays.
    std::printf("array %d created\n", arrayNumber(static_cast<uint32_t>(id)));
    return 0;
}
