// The common request part: what file-name translation reads of it.
#include "session/records/request.h"

#include "names/file_name_translation.h"

namespace {

RequestFileNameTranslation read_translation(const req* request) {
    RequestFileNameTranslation out;
    out.operation = request->operation;
    out.table = &request->nameTranslation;
    return out;
}

}  // namespace

void req_register_translation_reader() { nam_set_request_reader(&read_translation); }
