/*
 * Drives the shell's link object through two of its interfaces: IShellLinkW holds the properties
 * in memory, and IPersistFile moves them to or from the file. save_link sets the properties first
 * and saves last, while read_link has to load the file before it asks for a property. Both make a
 * fresh object through shell_link, so no property carries over from one call to the next.
 */
#include "install/shortcut.hpp"

#include "os/win.hpp"

#include <shlobj.h>
#include <shobjidl.h>

#include "os/com_win.hpp"
#include "os/error.hpp"

namespace zepa::install {
namespace {

using os::win::Com;

Result<Com<IShellLinkW>> shell_link() {
  // An earlier initialisation of the thread, in either model, is fine.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Com<IShellLinkW> link;
  const HRESULT made = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.put_void());
  if (FAILED(made)) return fail(os::hresult_error("cannot create a shortcut", made));
  return link;
}

// Wine's SetPath answers S_FALSE for a target that does not exist yet, which is no failure.
Status checked(HRESULT result, std::string_view what) {
  if (FAILED(result)) return fail(os::hresult_error(what, result));
  return ok();
}

// The getters share one buffer, so a failed call must give an empty text and not what an earlier
// getter left there.
std::string text_of(HRESULT result, const wchar_t* buffer) {
  return SUCCEEDED(result) ? os::win::narrow(buffer) : std::string();
}

}  // namespace

Status save_link(const ShellLink& properties, std::string_view path) {
  auto link = shell_link();
  if (!link) return fail(link.error());
  if (auto set = checked((*link)->SetPath(os::win::wide(properties.target).c_str()), "cannot set the shortcut's target");
      !set) {
    return set;
  }
  if (!properties.arguments.empty()) {
    if (auto set = checked((*link)->SetArguments(os::win::wide(properties.arguments).c_str()),
                           "cannot set the shortcut's arguments");
        !set) {
      return set;
    }
  }
  if (!properties.folder.empty()) (void)(*link)->SetWorkingDirectory(os::win::wide(properties.folder).c_str());
  // The index is stored only together with an icon path.
  if (!properties.icon.empty()) (void)(*link)->SetIconLocation(os::win::wide(properties.icon).c_str(), properties.icon_index);
  if (!properties.description.empty()) (void)(*link)->SetDescription(os::win::wide(properties.description).c_str());
  Com<IPersistFile> file;
  HRESULT result = (*link)->QueryInterface(IID_IPersistFile, file.put_void());
  // Save runs only when the interface was obtained; otherwise the QueryInterface error is the one
  // reported.
  if (SUCCEEDED(result)) result = file->Save(os::win::wide(path).c_str(), TRUE);
  return checked(result, "cannot save the shortcut");
}

Result<ShellLink> read_link(std::string_view path) {
  auto link = shell_link();
  if (!link) return fail(link.error());
  Com<IPersistFile> file;
  HRESULT result = (*link)->QueryInterface(IID_IPersistFile, file.put_void());
  if (SUCCEEDED(result)) result = file->Load(os::win::wide(path).c_str(), STGM_READ);
  if (FAILED(result)) return fail(os::hresult_error("cannot read the shortcut", result));
  ShellLink out;
  // INFOTIPSIZE is the larger of the two limits used below, so the buffer fits the MAX_PATH calls
  // too.
  wchar_t buffer[INFOTIPSIZE];
  // SLGP_RAWPATH gives the stored path with any environment variables left unexpanded.
  out.target = text_of((*link)->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH), buffer);
  out.arguments = text_of((*link)->GetArguments(buffer, INFOTIPSIZE), buffer);
  out.folder = text_of((*link)->GetWorkingDirectory(buffer, MAX_PATH), buffer);
  int index = 0;
  out.icon = text_of((*link)->GetIconLocation(buffer, MAX_PATH, &index), buffer);
  out.icon_index = index;
  out.description = text_of((*link)->GetDescription(buffer, INFOTIPSIZE), buffer);
  return out;
}

}  // namespace zepa::install
