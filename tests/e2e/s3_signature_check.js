// In front of s3rver, which stores like S3 but checks no version 4
// signature: every request must carry a valid AWS Signature Version 4 for the
// one key pair, and a body matching its signed digest, or it is refused as
// S3 refuses it. What passes goes on to s3rver unchanged.
//   node s3_signature_check.js LISTEN_PORT S3RVER_PORT ACCESS_KEY SECRET_KEY
'use strict';
const http = require('http');
const crypto = require('crypto');

const [listenPort, backendPort, accessKey, secretKey] = process.argv.slice(2);

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');
const hmac = (key, data) => crypto.createHmac('sha256', key).update(data).digest();

// RFC 3986 unreserved characters stay, all else %XX in capitals.
const strictEncode = (s) =>
  encodeURIComponent(s).replace(/[!'()*]/g, (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase());

function canonicalQuery(search) {
  if (!search) return '';
  return search
    .split('&')
    .filter((p) => p.length > 0)
    .map((p) => {
      const eq = p.indexOf('=');
      const name = decodeURIComponent(eq < 0 ? p : p.slice(0, eq));
      const value = eq < 0 ? '' : decodeURIComponent(p.slice(eq + 1).replace(/\+/g, '%20'));
      return [strictEncode(name), strictEncode(value)];
    })
    .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0))
    .map(([n, v]) => n + '=' + v)
    .join('&');
}

// Why the request is refused, or null when its signature holds.
function refusal(req, body) {
  const auth = req.headers['authorization'] || '';
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/([^/]+)\/aws4_request, ?SignedHeaders=([^,]+), ?Signature=([0-9a-f]{64})$/.exec(auth);
  if (!m) return [403, 'AccessDenied', 'No version 4 signature'];
  const [, key, date, region, service, signedHeaders, signature] = m;
  if (key !== accessKey) return [403, 'InvalidAccessKeyId', 'Unknown access key'];
  const signed = signedHeaders.split(';');
  for (const needed of ['host', 'x-amz-date', 'x-amz-content-sha256'])
    if (!signed.includes(needed)) return [403, 'AccessDenied', needed + ' is not signed'];
  const payloadHash = req.headers['x-amz-content-sha256'];
  if (payloadHash !== 'UNSIGNED-PAYLOAD' && payloadHash !== sha256(body))
    return [400, 'XAmzContentSHA256Mismatch', 'The body does not match its digest'];
  const amzDate = req.headers['x-amz-date'] || '';
  if (!amzDate.startsWith(date)) return [403, 'AccessDenied', 'Dates differ'];
  const q = req.url.indexOf('?');
  const path = q < 0 ? req.url : req.url.slice(0, q);
  const canonicalHeaders = signed
    .map((h) => h + ':' + String(req.headers[h] || '').trim().replace(/\s+/g, ' ') + '\n')
    .join('');
  const canonicalRequest = [
    req.method, path, canonicalQuery(q < 0 ? '' : req.url.slice(q + 1)),
    canonicalHeaders, signedHeaders, payloadHash,
  ].join('\n');
  const scope = [date, region, service, 'aws4_request'].join('/');
  const stringToSign = ['AWS4-HMAC-SHA256', amzDate, scope, sha256(canonicalRequest)].join('\n');
  let k = hmac('AWS4' + secretKey, date);
  k = hmac(k, region);
  k = hmac(k, service);
  k = hmac(k, 'aws4_request');
  const expected = crypto.createHmac('sha256', k).update(stringToSign).digest('hex');
  if (expected !== signature)
    return [403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match'];
  return null;
}

http
  .createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      const no = refusal(req, body);
      if (no) {
        const [status, code, message] = no;
        res.writeHead(status, { 'Content-Type': 'application/xml' });
        res.end(`<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${message}</Message></Error>`);
        return;
      }
      const headers = { ...req.headers, 'content-length': String(body.length) };
      delete headers['transfer-encoding'];
      const out = http.request(
        { host: '127.0.0.1', port: backendPort, method: req.method, path: req.url, headers },
        (answer) => {
          res.writeHead(answer.statusCode, answer.headers);
          answer.pipe(res);
        });
      out.on('error', () => {
        res.writeHead(502);
        res.end();
      });
      out.end(body);
    });
  })
  .listen(Number(listenPort), '127.0.0.1');
