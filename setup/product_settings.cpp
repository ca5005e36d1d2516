// Compiled into each setup executable on its own, so that a build can choose its
// volume count (QK_DISK_COUNT).
#include "product_settings.h"

#include "package/disk_count_mark.h"
#include "package/product_names.h"

#ifndef QK_DISK_COUNT
#define QK_DISK_COUNT 1
#endif

const ProductSettingsRecord ProductSettings = {
    ProductName,
    ProductName,
    MainProgramName,
    FirstVolumeName,
    StagingFileName,
    "C:\\Program Files\\Quillmark",
    "Quillmark (c) 2026 Quillmark Software",
    "Quillmark Installation",
    "Do you really want to terminate the Setup program?",
    "The Installation process has been terminated.",
    "This is not the appropriate disk.\r\nPlease insert the correct disk and Press Enter",
    "Quillmark has been successfully installed.\r\n\r\nDo you wish to run ",
    0x00FF0000,
    0x00000000,
    0x0000FFFF,
    QK_DISK_COUNT,
    AgreementTextValue,
};

// The DiskCount again, for qkpack to find in the file (see package/disk_count_mark.h).
extern const char DiskCountMark[];
__attribute__((used)) const char DiskCountMark[] = QK_DISK_COUNT_MARK(QK_DISK_COUNT);
