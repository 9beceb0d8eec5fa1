-- Company sync that loses nothing:
-- - a deletion keeps the data it was pushed with, so that every other
--   computer can read the removed item and remove it too;
-- - a stock item or cut record older than the stored one is not stored: the
--   answer is "kept" with the stored copy, which the computer then takes in;
--   presets, cost rates and machines travel with the time they were pushed
--   and are settled by their text on the computers, so the last push stands;
-- - a record holds at most 1 MB of data;
-- - label numbers stay within 1 to 4294967295;
-- - a company that has members always keeps an admin;
-- - presets travel under their own ids and the cost rates under the id
--   costs, so a record id is text, checked by kind.

alter table public.records alter column id type text using id::text;

-- A record's id by its kind: a preset's own id (1 to 64 lowercase letters,
-- digits and dashes), the word costs for the one set of cost rates, a UUID
-- for the rest.
create function public.valid_record_id(record_kind text, record_id text) returns boolean
  language sql immutable set search_path = public, pg_temp
as $$
  select case record_kind
    when 'preset' then record_id ~ '^[a-z0-9-]{1,64}$'
    when 'costs' then record_id = 'costs'
    else record_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
  end
$$;

-- The time at whole microseconds, the digits below dropped (not rounded), as
-- the computers compare their times.
create function public.whole_microseconds(value text) returns timestamptz
  language sql stable set search_path = public, pg_temp
as $$
  select regexp_replace(value, '(\.\d{6})\d+', '\1')::timestamptz
$$;

-- The length in bytes of the value's compact JSON text (no white space).
create function public.compact_json_length(value jsonb) returns bigint
  language plpgsql immutable set search_path = public, pg_temp
as $$
declare
  total bigint;
begin
  case jsonb_typeof(value)
    when 'object' then
      select 1 + coalesce(sum(octet_length(to_jsonb(e.key)::text) + 2 + public.compact_json_length(e.value)), 1)
        into total from jsonb_each(value) e;
    when 'array' then
      select 1 + coalesce(sum(1 + public.compact_json_length(e.value)), 1)
        into total from jsonb_array_elements(value) e;
    else
      total := octet_length(value::text);
  end case;
  return total;
end
$$;

-- Whether the data is larger than a record may be: 1 MB (1,000,000 bytes) of
-- compact JSON. The stored text form only adds spaces (at most one per
-- character of the compact form), so it settles most values without a walk.
create function public.too_large(value jsonb) returns boolean
  language plpgsql immutable set search_path = public, pg_temp
as $$
declare
  limit_bytes constant bigint := 1000000;
  spaced bigint := octet_length(value::text);
begin
  if value is null or spaced <= limit_bytes then
    return false;
  end if;
  if spaced > 2 * limit_bytes + 2 then
    return true;
  end if;
  return public.compact_json_length(value) > limit_bytes;
end
$$;

-- One answer per item, in order: "invalid", "forbidden" (not a member),
-- "kept" with the stored copy when that is a newer stock item or cut record,
-- or "stored" with the record's new seq. The counter row stays locked until
-- the transaction commits, so seq values commit in the order they are given
-- and a reader of seq > position never skips a row that commits later.
create or replace function public.push_records(company uuid, items jsonb) returns jsonb
  language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  caller_is_member boolean;
  item jsonb;
  answers jsonb := '[]'::jsonb;
  next_number bigint;
  item_deleted boolean;
  ok boolean;
  item_id text;
  stored public.records%rowtype;
begin
  if auth.uid() is null then
    raise exception 'Sign in first.';
  end if;
  caller_is_member := public.is_member(company);
  if caller_is_member then
    select c.next_seq into next_number from public.company_counters c where c.company_id = company for update;
  end if;
  for item in select value from jsonb_array_elements(case when jsonb_typeof(items) = 'array' then items else '[]'::jsonb end)
  loop
    item_deleted := jsonb_typeof(item) = 'object' and coalesce(item -> 'deleted' = 'true'::jsonb, false);
    ok := jsonb_typeof(item) = 'object'
      and jsonb_typeof(item -> 'kind') = 'string'
      and item ->> 'kind' in ('stock_item', 'cut', 'preset', 'machine', 'costs')
      and jsonb_typeof(item -> 'id') = 'string'
      and public.valid_record_id(item ->> 'kind', item ->> 'id')
      and jsonb_typeof(item -> 'updated') = 'string'
      and public.is_time(item ->> 'updated')
      and (item_deleted or jsonb_typeof(item -> 'data') = 'object');
    if not coalesce(ok, false) then
      answers := answers || jsonb_build_object('kind', item -> 'kind', 'id', item -> 'id', 'status', 'invalid', 'seq', null);
      continue;
    end if;
    if public.too_large(item -> 'data') then
      raise exception 'A record can hold at most 1 MB of data.';
    end if;
    if not caller_is_member then
      answers := answers || jsonb_build_object('kind', item -> 'kind', 'id', item -> 'id', 'status', 'forbidden', 'seq', null);
      continue;
    end if;
    -- A UUID is kept in its lowercase text form, as the computers write it.
    item_id := case when item ->> 'kind' in ('preset', 'costs') then item ->> 'id' else lower(item ->> 'id') end;
    stored := null;
    if item ->> 'kind' in ('stock_item', 'cut') then
      select * into stored from public.records r
        where r.company_id = company and r.kind = item ->> 'kind' and r.id = item_id;
    end if;
    if stored.seq is not null
       and public.whole_microseconds(stored.updated) > public.whole_microseconds(item ->> 'updated') then
      answers := answers || jsonb_build_object('kind', item -> 'kind', 'id', item -> 'id', 'status', 'kept', 'seq', stored.seq,
                                               'data', stored.data, 'updated', stored.updated, 'deleted', stored.deleted);
      continue;
    end if;
    insert into public.records as r (company_id, kind, id, data, updated, deleted, seq)
      values (company, item ->> 'kind', item_id, item -> 'data',
              item ->> 'updated', item_deleted, next_number)
      on conflict (company_id, kind, id) do update
        set data = excluded.data, updated = excluded.updated, deleted = excluded.deleted, seq = excluded.seq;
    answers := answers || jsonb_build_object('kind', item -> 'kind', 'id', item -> 'id', 'status', 'stored', 'seq', next_number);
    next_number := next_number + 1;
  end loop;
  if caller_is_member then
    update public.company_counters c set next_seq = next_number where c.company_id = company;
  end if;
  return jsonb_build_object('results', answers);
end
$$;

-- A block of how_many label numbers above `above` that no computer of the
-- company was given before: first = greatest(next, above + 1) under the
-- counter row's lock. Label numbers are unsigned 32-bit on the computers: a
-- block that would pass 4294967295 is refused and the counter stays.
create or replace function public.take_labels(company uuid, label_kind text, how_many integer, above bigint) returns bigint
  language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  first_free bigint;
begin
  perform public.require_member(company, false);
  if label_kind is null or label_kind not in ('S', 'R') or how_many is null or how_many < 1 or how_many > 1000 then
    raise exception 'Labels are taken in blocks of 1 to 1000 sheets (S) or remnants (R).';
  end if;
  insert into public.label_counters (company_id, kind) values (company, label_kind) on conflict do nothing;
  select l.next into first_free from public.label_counters l
    where l.company_id = company and l.kind = label_kind for update;
  first_free := greatest(first_free, coalesce(above, 0) + 1);
  if first_free + how_many - 1 > 4294967295 then
    raise exception 'Label numbers end at 4294967295: there is no room for that block.';
  end if;
  update public.label_counters l set next = first_free + how_many where l.company_id = company and l.kind = label_kind;
  return first_free;
end
$$;

-- Fails when the company still has members but none of them is an admin.
create function public.require_an_admin(company uuid) returns void
  language plpgsql stable security definer set search_path = public, pg_temp
as $$
begin
  if exists (select 1 from public.members m where m.company_id = company)
     and not exists (select 1 from public.members m where m.company_id = company and m.role = 'admin') then
    raise exception 'The company needs an admin: make another member an admin first.';
  end if;
end
$$;

create or replace function public.set_member_role(company uuid, member uuid, new_role text) returns void
  language plpgsql security definer set search_path = public, pg_temp
as $$
begin
  -- Two admins stepping down at once take turns on the company row.
  perform 1 from public.companies c where c.id = company for update;
  perform public.require_member(company, true);
  if new_role is null or new_role not in ('admin', 'member') then
    raise exception 'A role is admin or member.';
  end if;
  update public.members m set role = new_role where m.company_id = company and m.user_id = member;
  perform public.require_an_admin(company);
end
$$;

-- Admins remove anyone, every member themself, except the last admin while
-- others remain; the last one out deletes the company with its members,
-- invitations, records and counters.
create or replace function public.remove_member(company uuid, member uuid) returns void
  language plpgsql security definer set search_path = public, pg_temp
as $$
begin
  -- Two last members leaving at once take turns on the company row.
  perform 1 from public.companies c where c.id = company for update;
  perform public.require_member(company, member is distinct from auth.uid());
  delete from public.members m where m.company_id = company and m.user_id = member;
  perform public.require_an_admin(company);
  if not exists (select 1 from public.members m where m.company_id = company) then
    delete from public.companies c where c.id = company;
  end if;
end
$$;

revoke execute on function public.valid_record_id(text, text), public.whole_microseconds(text), public.compact_json_length(jsonb), public.too_large(jsonb),
  public.require_an_admin(uuid) from public, anon, authenticated;
