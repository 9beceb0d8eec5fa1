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

-- A time more than the tolerance ahead of the service's refuses the whole
-- push of a member, as a record that is too large does; the push is then
-- taken as before (answers in order: invalid, forbidden, kept or stored).
alter function public.push_records(uuid, jsonb) rename to store_records;
revoke execute on function public.store_records(uuid, jsonb) from public, anon, authenticated;

create function public.push_records(company uuid, items jsonb) returns jsonb
  language plpgsql security definer set search_path = public, pg_temp
as $$
declare
  item jsonb;
  ahead_by interval;
begin
  if auth.uid() is not null and public.is_member(company) and jsonb_typeof(items) = 'array' then
    for item in select value from jsonb_array_elements(items)
    loop
      continue when jsonb_typeof(item) <> 'object' or jsonb_typeof(item -> 'updated') <> 'string'
        or not public.is_time(item ->> 'updated');
      ahead_by := public.whole_microseconds(item ->> 'updated') - clock_timestamp();
      if ahead_by > public.stamp_tolerance() then
        raise exception 'This computer''s clock is ahead of the company''s service by % minutes. Set the clock right, then sync again.',
          ceil(extract(epoch from ahead_by) / 60)::bigint;
      end if;
    end loop;
  end if;
  return public.store_records(company, items);
end
$$;

revoke execute on function public.push_records(uuid, jsonb) from public, anon;
grant execute on function public.push_records(uuid, jsonb) to authenticated;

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
