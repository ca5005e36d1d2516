#pragma once
// The build-time constants of the one product this setup program installs.

#include <cstdint>

struct ProductSettingsRecord {
    const char* AppName;
    const char* DefaultGroupName;
    const char* MainProgramFile;
    const char* FirstVolumeFile;
    const char* StagingFile;
    const char* DefaultDestination;
    const char* NoticeText;
    const char* TitleText;
    const char* ConfirmExitText;
    const char* AbortedText;
    const char* WrongDiskText;
    const char* SuccessText;
    std::uint32_t GradientTopColour;  // COLORREF 0x00BBGGRR
    std::uint32_t GradientBottomColour;
    std::uint32_t TitleColour;
    std::int32_t DiskCount;     // volumes of the package, 1 to 4
    const char* AgreementText;  // CR LF line breaks
};

extern const ProductSettingsRecord ProductSettings;

// The licence agreement, made at build time from resources/agreement.txt.
extern const char AgreementTextValue[];
