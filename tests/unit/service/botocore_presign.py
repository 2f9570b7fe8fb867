"""Presigns requests with botocore, an independent Signature Version 4 signer.

Reads a JSON list of requests from standard input (the secret travels there,
never on the command line) and prints one presigned address per line.
Each request: method, endpoint, path (not yet encoded), region, access_key,
secret_key, time (Unix seconds), expires, headers (name -> value).
"""
import datetime
import json
import sys
from unittest import mock

from botocore.auth import S3SigV4QueryAuth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials
from botocore.utils import percent_encode

for request in json.load(sys.stdin):
    signer = S3SigV4QueryAuth(
        Credentials(request["access_key"], request["secret_key"]), "s3", request["region"],
        expires=request["expires"])
    url = request["endpoint"] + percent_encode(request["path"], safe="/~")
    aws_request = AWSRequest(method=request["method"], url=url, headers=request["headers"])
    signed_at = datetime.datetime.utcfromtimestamp(request["time"])
    with mock.patch("botocore.auth.datetime") as clock:
        clock.datetime.utcnow.return_value = signed_at
        signer.add_auth(aws_request)
    print(aws_request.url)
