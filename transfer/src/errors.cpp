/*
 * Translates errno values and libcurl results into the engine's error codes, and judges which
 * failures are worth another try. Both mappers fall back to a general code for anything not
 * listed, and IsPassingFault accepts either a mapped code or an HTTP status.
 */
#include "errors.h"

#include <cerrno>

#include "common.h"

namespace zul_ud {

// Zero maps to zero, so a caller can pass errno through without first checking for success; ENOENT
// gives the path code when missingIsFolder is set and the file code otherwise.
int MapErrno(int err, bool missingIsFolder) {
    switch (err) {
        case 0: return 0;
        case ENOENT: return missingIsFolder ? kErrPathNotFound : kErrFileNotFound;
        case ENOTDIR: return kErrPathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return kErrAccessDenied;
        case ENOMEM: return kErrNoMemory;
        case ETXTBSY:
        case EBUSY:
        case EAGAIN: return kErrSharingViolation;  // EAGAIN: a lock held by another process
        case EEXIST: return kErrFileExists;
        case EINVAL: return kErrInvalidParameter;
        case ENOSPC:
        case EDQUOT: return kErrDiskFull;
        case ENAMETOOLONG: return kErrNameTooLong;
        case EIO: return kErrIoDevice;
        default: return kErrGeneral;
    }
}

int MapCurl(CURLcode code) {
    switch (code) {
        case CURLE_OK: return 0;
        case CURLE_OPERATION_TIMEDOUT: return kErrTimeout;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return kErrNameNotResolved;
        case CURLE_COULDNT_CONNECT: return kErrCannotConnect;
        case CURLE_PARTIAL_FILE: return kErrConnectionAborted;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: return kErrConnectionReset;
        case CURLE_GOT_NOTHING:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING: return kErrInvalidResponse;
        case CURLE_SSL_CONNECT_ERROR: return kErrSecureChannel;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_CRL_BADFILE: return kErrSecureCertificate;
        case CURLE_OUT_OF_MEMORY: return kErrNoMemory;
        default: return kErrInternet;
    }
}

bool IsPassingFault(int code, long httpStatus) {
    // The answer's status is checked first: a 503 counts as passing whatever code came with it.
    if (httpStatus == 408 || httpStatus == 429 || (httpStatus >= 500 && httpStatus <= 599))
        return true;
    switch (code) {
        case kErrTimeout:
        case kErrNameNotResolved:
        case kErrCannotConnect:
        case kErrConnectionAborted:
        case kErrConnectionReset:
        // As codes, 408 and 429 cover the case where only the stored failure code is at hand and
        // httpStatus is 0.
        case 408:
        case 429:
            return true;
        default:
            return code >= 500 && code <= 599;  // a download's failure code is its HTTP status
    }
}

}  // namespace zul_ud
