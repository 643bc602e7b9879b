/*
 * Turns an errno value into a message for the user, trying a fixed French table first unless the
 * interface is English, and otherwise asking the C library. The language is checked on each call,
 * so nothing is cached here.
 */
#include "platform/system_errors.hpp"

#include <cerrno>
#include <cstring>

#include "support/units.hpp"

namespace talvorn::app {
namespace {

/// French texts of the errors a file read or write can meet.
const char* french_text(int err) {
  // Null means "no wording of our own" and sends the caller to the system's text. The literals
  // live for the whole run, so the pointers stay valid.
  switch (err) {
    case ENOSPC: return "Plus de place sur le disque";
    case EDQUOT: return "Quota de disque dépassé";
    case EFBIG: return "Fichier trop grand (limite de taille des fichiers atteinte)";
    case EACCES: return "Permission refusée";
    case EPERM: return "Opération non permise";
    case EROFS: return "Système de fichiers en lecture seule";
    case ENOENT: return "Aucun fichier ou dossier de ce nom";
    case ENOTDIR: return "Un élément du chemin n'est pas un dossier";
    case EISDIR: return "C'est un dossier";
    case EEXIST: return "Le fichier existe déjà";
    case ENAMETOOLONG: return "Nom de fichier trop long";
    case ELOOP: return "Trop de niveaux de liens symboliques";
    case EIO: return "Erreur d'entrée-sortie";
    case EXDEV: return "Lien entre deux systèmes de fichiers";
    case EBUSY: return "Périphérique ou ressource occupé";
    case ETXTBSY: return "Fichier texte occupé";
    case ENOMEM: return "Mémoire insuffisante";
    case EMFILE: return "Trop de fichiers ouverts";
    case ENFILE: return "Trop de fichiers ouverts dans le système";
    case EINVAL: return "Argument invalide";
    // On Linux EWOULDBLOCK has this same value, so it is covered here and a case of its own would
    // not compile.
    case EAGAIN: return "Ressource temporairement indisponible";
    case EINTR: return "Appel système interrompu";
    case ENXIO: return "Aucun périphérique ou adresse de ce nom";
    case EPIPE: return "Relais brisé (pipe)";
    case ENODEV: return "Aucun périphérique de ce type";
    case ESTALE: return "Descripteur de fichier NFS périmé";
    default: return nullptr;
  }
}

}  // namespace

std::string system_error_text(int err) {
  if (!english()) {
    if (const char* text = french_text(err)) return text;
  }
  // Reached in English, or for a number the table lacks, such as ENOTEMPTY. The wording follows
  // the process's locale, not `english()`.
  return std::strerror(err);
}

}  // namespace talvorn::app
