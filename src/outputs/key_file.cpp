/*
 * Turns a key log and its take header into the bytes of a file and puts them in place through
 * output_file, wrapping each short cause in one line that names the path.
 */
#include "outputs/key_file.h"

#include "outputs/output_file.h"

namespace korva {

namespace {

std::string failure(const std::string& path, const std::string& cause) {
    return "cannot write the key file " + quote_path(path) + ": " + cause;
}

}  // namespace

bool check_key_file_path(const std::string& path, std::string& error) {
    OutputTarget target;
    std::string cause;
    // Making the (unnamed) file is the only sure test of the directory.
    WholeFile probe;
    if (!resolve_output(path, target, cause) || !probe.open(target, cause)) {
        error = failure(path, cause);
        return false;
    }
    // The probe was never committed, so its destructor drops it here and `path` is left untouched.
    return true;
}

bool save_key_file(const std::string& path, const KeyLog& log, const TakeHeader& header,
                   std::string& error) {
    std::string cause;
    if (write_whole_file(path, format_take(log, header), cause)) return true;
    error = failure(path, cause);
    return false;
}

}  // namespace korva
