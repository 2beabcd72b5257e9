#pragma once
// Which endpoints may receive an API key and transcripts. The key store
// refuses to save a key for such an endpoint and the provider gateway refuses
// to call one, so the rule lives below both.

#include <QString>
#include <QStringView>

namespace qy {

// Custom and Azure endpoints receive the key and the transcript, so they must
// be https; plain http is accepted only for a gateway on this computer
// (127.0.0.0/8, ::1, localhost). The refusal text, or empty when the URL is
// acceptable (an empty URL is left to the other checks).
QString insecureEndpointMessage(QStringView baseUrl);

} // namespace qy
