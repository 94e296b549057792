"""Checks a data-service response before its body is read.

The REST modules hand every response through `_response` and call `json()`
on what it returns. A refused or failed request (status 400 and above) raises
requests' HTTPError naming the status and the URL; the bearer header is never
part of the message.
"""
from requests.exceptions import HTTPError


def _response(response):
    if response.status_code >= 400:
        raise HTTPError("%d %s for %s %s" % (response.status_code, response.reason,
                                            response.request.method, response.url),
                        response=response)
    return response
