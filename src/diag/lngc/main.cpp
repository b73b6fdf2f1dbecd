// lngc: builds a language file from its source text.
//   lngc <source.txt> <output.lng>
// The file is written beside the output under a temporary name and then renamed, so a failed
// run leaves no partial language file behind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "diag/lngc/language_source.h"
#include "diag/verror.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <source.txt> <output.lng>\n";
        return 2;
    }
    const std::string sourcePath = argv[1];
    const std::filesystem::path outputPath = argv[2];
    std::ifstream in(sourcePath, std::ios::binary);
    if (!in) {
        std::cerr << sourcePath << ": cannot be read\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    try {
        const std::string bytes =
            lngc::encode_language_file(lngc::parse_language_source(text.str()));
        std::filesystem::path temporary = outputPath;
        temporary += ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            if (!out.flush()) {
                std::cerr << temporary.string() << ": cannot be written\n";
                return 1;
            }
        }
        std::filesystem::rename(temporary, outputPath);
    } catch (const lngc::SourceError& error) {
        std::cerr << sourcePath << ": " << error.what() << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << outputPath.string() << ": " << error.what() << "\n";
        return 1;
    } catch (VError* error) {
        delete error;
        std::cerr << outputPath.string() << ": the language file could not be encoded\n";
        return 1;
    }
    return 0;
}
