// The file store: one bucket, "subtitles", whose objects live under "{user id}/…". A learner
// writes, reads and removes only the objects under their own user id.
import { randomUUID } from 'node:crypto';

export const BUCKETS = new Set(['subtitles']);

function storage_error(status, error, message) {
  return { status, body: { statusCode: String(status), error, message } };
}

// An object name is a relative path of plain segments: nothing empty, no "." or "..", no
// back slashes or control characters.
function valid_name(name) {
  if (name.length === 0 || name.length > 1024) return false;
  if (/[\\\u0000-\u001f\u007f]/.test(name)) return false;
  return name.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

function describe(key, object) {
  const [bucket_id, ...rest] = key.split('/');
  return {
    id: object.id,
    name: rest.join('/'),
    bucket_id,
    owner: object.owner,
    created_at: object.created_at,
    updated_at: object.updated_at,
    metadata: { mimetype: object.content_type, size: Buffer.from(object.data, 'base64').length },
  };
}

async function read_upload(ctx) {
  const type = ctx.req.headers['content-type'] ?? 'application/octet-stream';
  if (type.toLowerCase().startsWith('multipart/form-data')) {
    const form = await new Response(ctx.body, { headers: { 'content-type': type } }).formData();
    for (const [, value] of form) {
      if (typeof value === 'object' && value !== null && typeof value.arrayBuffer === 'function') {
        return { data: Buffer.from(await value.arrayBuffer()), content_type: value.type || 'application/octet-stream' };
      }
    }
    return null;
  }
  return { data: ctx.body, content_type: type };
}

function split_target(rest) {
  const slash = rest.indexOf('/');
  const bucket = slash < 0 ? rest : rest.slice(0, slash);
  const name = slash < 0 ? '' : rest.slice(slash + 1);
  return { bucket, name };
}

// Everything under /storage/v1/object/; `rest` is the part after it, already percent-decoded.
export async function handle_storage(ctx, rest, who) {
  if (who.error) return storage_error(403, 'Unauthorized', 'invalid JWT');
  let target = rest;
  if (ctx.method === 'GET' && target.startsWith('authenticated/')) target = target.slice('authenticated/'.length);
  const { bucket, name } = split_target(target);
  if (!BUCKETS.has(bucket)) return storage_error(404, 'Bucket not found', 'Bucket not found');
  if (who.role !== 'authenticated') {
    return storage_error(403, 'Unauthorized', 'new row violates row-level security policy');
  }
  const objects = ctx.store.data.objects;

  if (ctx.method === 'DELETE' && name === '') {
    const body = ctx.json_body();
    if (body.error || !Array.isArray(body.value?.prefixes)) {
      return storage_error(400, 'InvalidRequest', 'body must hold a list of prefixes');
    }
    const removed = [];
    for (const prefix of body.value.prefixes) {
      const key = `${bucket}/${prefix}`;
      const object = objects[key];
      if (typeof prefix !== 'string' || !object || object.owner !== who.user_id) continue;
      removed.push(describe(key, object));
      delete objects[key];
    }
    ctx.store.save();
    return { status: 200, body: removed };
  }

  if (!valid_name(name)) return storage_error(400, 'InvalidKey', `Invalid key: ${name}`);
  const key = `${bucket}/${name}`;
  const object = objects[key];

  if (ctx.method === 'GET') {
    if (!object || object.owner !== who.user_id) return storage_error(404, 'not_found', 'Object not found');
    return {
      status: 200,
      headers: { 'Content-Type': object.content_type },
      raw: Buffer.from(object.data, 'base64'),
    };
  }

  if (ctx.method === 'POST' || ctx.method === 'PUT') {
    if (name.split('/')[0] !== who.user_id) {
      return storage_error(403, 'Unauthorized', 'new row violates row-level security policy');
    }
    const overwrite = ctx.method === 'PUT' || ctx.req.headers['x-upsert'] === 'true';
    if (object && !overwrite) return storage_error(409, 'Duplicate', 'The resource already exists');
    if (!object && ctx.method === 'PUT') return storage_error(404, 'not_found', 'Object not found');
    const upload = await read_upload(ctx);
    if (!upload) return storage_error(400, 'InvalidRequest', 'the form holds no file');
    const now = new Date(ctx.now()).toISOString();
    objects[key] = {
      id: object?.id ?? randomUUID(),
      owner: who.user_id,
      content_type: upload.content_type,
      data: upload.data.toString('base64'),
      created_at: object?.created_at ?? now,
      updated_at: now,
    };
    ctx.store.save();
    return { status: 200, body: { Id: objects[key].id, Key: key } };
  }

  return storage_error(405, 'InvalidRequest', `Unsupported method ${ctx.method}`);
}
