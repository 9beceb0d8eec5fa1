-- Company sync that no clock can bend and no member can stop:
-- - the service tells its own time (service_time), so that each computer
--   learns how far its clock is off and stamps its changes in the service's
--   time; a computer's clock minutes fast no longer wins every crossing change;
-- - a pushed time more than a minute ahead of the service's own is refused
--   with a sentence that says by how much, and nothing of that push is
--   stored, so no member can freeze a record with a time far ahead;
-- - stored times that lie ahead of the service's time are brought back to it,
--   with a new seq each so that every computer reads the corrected record;
-- - `above` moves a label counter at most one block past where it stands, so
--   one call can no longer use up the label numbers of every computer.

-- A time as the computers write theirs: UTC, whole microseconds.
create function public.time_text(value timestamptz) returns text
  language sql stable set search_path = public, pg_temp
as $$
  select to_char(value at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"')
$$;

-- The service's time now. clock_timestamp, not the transaction's start, so
-- that a long transaction does not tell an old time.
create function public.service_time() returns text
  language sql volatile security definer set search_path = public, pg_temp
as $$
  select public.time_text(clock_timestamp())
$$;

-- How far ahead of the service's time a pushed time may be: a computer whose
-- clock was set right stamps within this, however it measured its offset.
create function public.stamp_tolerance() returns interval
  language sql immutable set search_path = public, pg_temp
as $$
  select interval '1 minute'
$$;

-- Brings every stored time that lies ahead of the service's time back to it.
-- Each such record takes the next seq of its company, in its old seq order,
-- so that the computers pull the corrected time. Answers how many moved.
create function public.bring_back_future_stamps() returns integer
  language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  moment timestamptz := clock_timestamp();
  moved integer := 0;
  ahead record;
  number bigint;
begin
  for ahead in
    select r.company_id, r.kind, r.id from public.records r
      where public.whole_microseconds(r.updated) > moment
      order by r.company_id, r.seq
  loop
    update public.company_counters c set next_seq = c.next_seq + 1
      where c.company_id = ahead.company_id
      returning c.next_seq - 1 into number;
    update public.records r set updated = public.time_text(moment), seq = number
      where r.company_id = ahead.company_id and r.kind = ahead.kind and r.id = ahead.id;
    moved := moved + 1;
  end loop;
  return moved;
end
$$;

select public.bring_back_future_stamps();

-- One answer per item, in order: "invalid", "forbidden" (not a member),
-- "kept" with the stored copy when that is a newer stock item or cut record,
-- or "stored" with the record's new seq. A time more than the tolerance ahead
-- of the service's refuses the whole push, as a record that is too large
-- does. The counter row stays locked until the transaction commits, so seq
-- values commit in the order they are given and a reader of seq > position
-- never skips a row that commits later.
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
  item_time timestamptz;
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
    item_time := public.whole_microseconds(item ->> 'updated');
    if item_time > clock_timestamp() + public.stamp_tolerance() then
      raise exception 'This computer''s clock is ahead of the company''s service by % minutes. Set the clock right, then sync again.',
        ceil(extract(epoch from item_time - clock_timestamp()) / 60)::bigint;
    end if;
    -- A UUID is kept in its lowercase text form, as the computers write it.
    item_id := case when item ->> 'kind' in ('preset', 'costs') then item ->> 'id' else lower(item ->> 'id') end;
    stored := null;
    if item ->> 'kind' in ('stock_item', 'cut') then
      select * into stored from public.records r
        where r.company_id = company and r.kind = item ->> 'kind' and r.id = item_id;
    end if;
    if stored.seq is not null and public.whole_microseconds(stored.updated) > item_time then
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

-- A block of how_many label numbers that no computer of the company was given
-- before, starting above `above` where that lies within one block past the
-- counter: `above` exists to skip numbers a computer already used, and one
-- call may move the counter by at most two blocks. A block that would pass
-- 4294967295 is refused and the counter stays; the other kind is not touched.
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
  first_free := greatest(first_free, least(greatest(coalesce(above, 0), 0) + 1, first_free + how_many));
  if first_free + how_many - 1 > 4294967295 then
    raise exception 'Label numbers end at 4294967295: there is no room for that block.';
  end if;
  update public.label_counters l set next = first_free + how_many where l.company_id = company and l.kind = label_kind;
  return first_free;
end
$$;

revoke execute on function public.time_text(timestamptz), public.stamp_tolerance(), public.bring_back_future_stamps()
  from public, anon, authenticated;
revoke execute on function public.service_time() from public, anon;
grant execute on function public.service_time() to authenticated;
