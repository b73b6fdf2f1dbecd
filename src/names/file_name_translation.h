// translateFileName: the file-name prefixes of a job request replaced by their translations.
//
// The request record belongs to the job layer above this one, which installs a reader of
// the two fields used here at start-up (nam_set_request_reader); until then, as for a null
// request, names are not translated.
#pragma once

#include <map>
#include <string>

struct req;  // the common job request record; the job layer defines it

// What translateFileName reads of a request: the operation kind (translation applies to
// kind 1 only) and the translation table, from prefix to replacement, in key order.
struct RequestFileNameTranslation {
    int operation = 0;
    const std::map<std::string, std::string>* table = nullptr;
};
using RequestTranslationReader = RequestFileNameTranslation (*)(const req* request);

// Installs the reader (null removes it).
void nam_set_request_reader(RequestTranslationReader reader);

// The name with the first table key (in key order) that is a prefix of it, compared
// byte for byte, replaced by its translation; `fileName` is changed to the same text. The
// name is returned unchanged for a null request, another operation kind, an empty table or
// no matching key.
std::string translateFileName(req* request, std::string& fileName);
