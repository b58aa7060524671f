#include "sessiondiag/export.h"

#include <algorithm>
#include <vector>

#include "base/files.h"
#include "base/utf8_path.h"
#include "sessiondiag/folder_entries.h"
#include "sessiondiag/texts.h"
#include "zipcodec/writer.h"

namespace vrel::sessiondiag {

const std::string_view kReadMeText =
    "Vrel Dariro — diagnostic volontaire Windows\n"
    "Métadonnées uniquement, sans contenu du presse-papiers ni frappes. Horodatages UTC et temps écoulé.\n"
    "GetClipboardData peut demander au propriétaire de produire un format différé. Un appel begin sans end est "
    "une piste, pas une preuve. Les événements Windows 1000/1001/1002 sont relevés séparément. Une disparition de "
    "processus ne prouve pas un crash.\n"
    "Sans session_stopped, la session peut avoir été interrompue. events_dropped signale une perte. Après un arrêt "
    "brutal de Windows, la dernière seconde environ peut manquer.\n"
    "La collecte s’arrête à 256 Mio. recording-error.txt indique un arrêt incomplet. Pour une session encore "
    "active, les tout derniers événements peuvent manquer dans le ZIP. Aucun envoi automatique.\n";

namespace {

bool exported(const FolderEntry& e) {
  // Only regular files: a link is never followed, and a pipe or device would hang the copy.
  if (e.kind != PathKind::kRegular) return false;
  const std::string_view name = e.name;
  return name == kRecordingErrorName || (name.starts_with("events-") && name.ends_with(".jsonl"));
}

}  // namespace

Result<void> Export(const std::string& dir, const std::string& destination) {
  auto archive = TRY(zipcodec::ZipWriter::create(destination));
  TRY(archive.addBytes(kReadMeName, std::string(kReadMeText)));

  std::vector<std::string> names;
  for (const FolderEntry& e : TRY(listFolder(dir, FolderLink::kFollow))) {
    if (exported(e)) names.push_back(e.name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = pathInFolder(dir, name);
    OpenedFile file = TRY(openRegularFile(path));
    TRY(archive.addFile(name, std::move(file.fd), file.size));
  }
  return archive.finish();
}

}  // namespace vrel::sessiondiag
