#include "uninstall_entry.h"

#include "package/file_names.h"
#include "package/product_names.h"
#include "runtime/exception.h"
#include "setup/join_path.h"
#include "setup/product_settings.h"
#include "setup/setup_state.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

// A registry key that is closed when it goes out of scope.
class OpenKey {
public:
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey()
    {
        if (Handle)
            RegCloseKey(Handle);
    }
    HKEY Handle = nullptr;
};

}  // namespace

// Opens parent\name with full access, creating it if absent; a failure is raised
// naming the product key.
static void CreateKey(HKEY parent, const char* name, OpenKey& key)
{
    if (RegCreateKeyExA(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key.Handle,
                        nullptr) != ERROR_SUCCESS)
        throw Exception(std::string("Failed to create key ") + ProductSettings.AppName);
}

// Sets one string value of the product's subkey, opening the subkey for this write.
static void WriteEntryValue(HKEY uninstall, const char* valueName, const std::string& data)
{
    OpenKey product;
    CreateKey(uninstall, ProductSettings.AppName, product);
    if (RegSetValueExA(product.Handle, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>(data.size() + 1)) != ERROR_SUCCESS)
        throw Exception(std::string("Failed to set data for '") + valueName + "'");
}

void WriteUninstallEntry()
{
    OpenKey uninstall;
    CreateKey(HKEY_LOCAL_MACHINE, UninstallKey, uninstall);
    WriteEntryValue(uninstall.Handle, "DisplayName", ProductSettings.AppName);
    WriteEntryValue(uninstall.Handle, "UnInstallString",
                    "\"" + JoinPath(SetupState.DestDir, UninstallerFileName) + "\"");
}

void OfferLaunch()
{
    const std::string text = std::string(ProductSettings.SuccessText) + ProductSettings.AppName + "?";
    if (MessageBoxA(nullptr, text.c_str(), ProductSettings.AppName, MB_YESNO) == IDYES)
        LaunchMainProgram();
}

void LaunchMainProgram()
{
    const std::string& destination = SetupState.DestDir;
    const std::string program = JoinPath(destination, ChangeExtension(ProductSettings.MainProgramFile, ".Exe"));
    ShellExecuteA(SetupState.BackdropWnd, nullptr, program.c_str(), nullptr, destination.c_str(), SW_SHOW);
}
