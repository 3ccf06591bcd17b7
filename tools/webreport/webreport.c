/* webreport: drives libqvxreport.so through its 18 exports from a script (developer tool, not
   installed). Usage: webreport [--lib FILE] [SCRIPT]. The library defaults to libqvxreport.so
   beside this program; the script is read from SCRIPT or standard input.

   A script line is an export's name and its arguments, TAB-separated, in the order of the
   export's parameters: texts with \t \n \r \\ decoded, "(null)" a null pointer, "@FILE" the
   content of FILE; decimal integers; callbacks "cb" or "(null)"; session handles a name the
   script chooses, "(null)" or "(bogus)" (OpenSession's last argument names where the handle is
   kept); the int pointers of GetTimeRange and GetReportDateFormat "p" or "(null)". Harness
   lines: "&CALL" runs a call on a thread of its own, "wait" joins those threads and prints their
   blocks in start order, "events N" waits until the threads' report callbacks received N events,
   "slow MS" makes later callbacks sleep, "sleep MS" pauses. Empty lines and "#" lines are skipped.

   Each call prints its callback lines (text, profile, table, event), the values written through
   its pointers, "handle NAME set|null" after OpenSession, and last "status EXPORT N". Exit 0 at
   the end of the script, 1 when the library or an export is missing, 2 for a line that cannot be
   read. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "WebReporting/QvxReport.h"

/* Reads script lines, turns each into a call to a function looked up in a loaded library, and
   prints what the call reported as one block of text. Control runs from main through RunLine,
   which handles harness words itself and otherwise has ParseCall fill a Call for RunCall to
   execute, on the main thread or a new one. A threaded call's block is held until JoinThreads
   prints it. One mutex guards the session handles, the event count and the callback delay. Bind
   must succeed first, since RunCall uses the api table unchecked. */
enum { kMaxFields = 16, kMaxHandles = 256, kMaxThreads = 256 };
#define NOT_WRITTEN INT32_MIN

/* ----- output blocks ----- */

typedef struct {
  char* data;
  size_t length;
  /* Bytes allocated. After the first Append it is at least length + 1, because data always keeps a
     closing NUL that length does not count. */
  size_t capacity;
} Block;

/* Doubles the buffer until the new bytes and the NUL fit: 300 bytes into an empty block need 301,
   so 256 becomes 512. A count of 0 is useful too, as it turns a zeroed block into a valid empty
   string. Running out of memory ends the program, so callers have no failure to handle. */
static void Append(Block* block, const char* bytes, size_t count) {
  if (block->length + count + 1 > block->capacity) {
    size_t capacity = block->capacity ? block->capacity : 256;
    while (block->length + count + 1 > capacity) capacity *= 2;
    char* data = realloc(block->data, capacity);
    if (data == NULL) abort();
    block->data = data;
    block->capacity = capacity;
  }
  memcpy(block->data + block->length, bytes, count);
  block->length += count;
  block->data[block->length] = '\0';
}

static void AppendText(Block* block, const char* text) { Append(block, text, strlen(text)); }

/* A text with \, TAB, CR and LF written as escapes. */
static void AppendEscaped(Block* block, const char* text) {
  if (text == NULL) {
    AppendText(block, "(null)");
    return;
  }
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\\':
        AppendText(block, "\\\\");
        break;
      case '\t':
        AppendText(block, "\\t");
        break;
      case '\r':
        AppendText(block, "\\r");
        break;
      case '\n':
        AppendText(block, "\\n");
        break;
      default:
        Append(block, p, 1);
    }
  }
}

/* Block of the call now running on this thread. The callback signatures have no context argument,
   so this is how a callback finds its output. It relies on the library calling back on the thread
   that made the call; on another thread the pointer would be null. */
static _Thread_local Block* t_block = NULL;
static _Thread_local int t_threaded = 0;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static long g_events = 0; /* report events of threaded calls, under g_lock */
static long g_slowMs = 0; /* under g_lock */

/* On a signal nanosleep writes the time left back into span, so the loop sleeps only the
   remainder. 1500 ms becomes 1 s and 500000000 ns. */
static void Pause(long ms) {
  if (ms <= 0) return;
  struct timespec span = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

/* Copies the delay and releases the lock before sleeping; sleeping under g_lock would hold up the
   other threads' callbacks and the script's own "events" and "slow" lines. */
static void SlowDown(void) {
  pthread_mutex_lock(&g_lock);
  const long ms = g_slowMs;
  pthread_mutex_unlock(&g_lock);
  Pause(ms);
}

static void OnText(const char* text) {
  AppendText(t_block, "text\t");
  AppendEscaped(t_block, text);
  AppendText(t_block, "\n");
  SlowDown();
}

static void OnProfile(const char* id, const char* name) {
  AppendText(t_block, "profile\t");
  AppendEscaped(t_block, id);
  AppendText(t_block, "\t");
  AppendEscaped(t_block, name);
  AppendText(t_block, "\n");
  SlowDown();
}

static void OnTable(const char* id, const char* group, const char* title) {
  AppendText(t_block, "table\t");
  AppendEscaped(t_block, id);
  AppendText(t_block, "\t");
  AppendEscaped(t_block, group);
  AppendText(t_block, "\t");
  AppendEscaped(t_block, title);
  AppendText(t_block, "\n");
  SlowDown();
}

static void OnEvent(int code, const char* text) {
  char number[32];
  snprintf(number, sizeof number, "event\t%d\t", code);
  AppendText(t_block, number);
  AppendEscaped(t_block, text);
  AppendText(t_block, "\n");
  /* The event is counted once its line is complete but before the delay. An "events" line can
     therefore return while this callback still sleeps, which lets a script act in the middle of a
     report. */
  if (t_threaded) {
    pthread_mutex_lock(&g_lock);
    ++g_events;
    pthread_mutex_unlock(&g_lock);
  }
  SlowDown();
}

/* ----- the library ----- */

static struct {
  /* The field order here must match kExports, because Bind fills the struct by position. The same
     index also selects the entry in kKinds and the case in RunCall, so adding or moving an export
     means changing all four together. */
  int (*GetReportDateFormat)(QvxTextCallback, int*);
  int (*GetProfileDisplayName)(const char*, QvxTextCallback);
  int (*ValidateUser)(const char*, const char*, int);
  int (*UserExists)(const char*, int);
  int (*GetProfileList)(QvxProfileCallback, const char*, int);
  int (*OpenSession)(const char*, const char*, const char*, int, QvxSession*);
  int (*CloseSession)(QvxSession);
  int (*OpenDatabase)(QvxSession);
  int (*CloseDatabase)(QvxSession);
  int (*GetTableList)(QvxSession, int, QvxTableCallback);
  int (*GetTimeRange)(QvxSession, int32_t*, int32_t*, int*);
  int (*GetAvailableFilters)(QvxSession, QvxTextCallback);
  int (*CreateReport)(QvxSession, const char*, const char*, int32_t, int32_t, const char*,
                      QvxReportCallback);
  int (*ExportReport)(QvxSession, const char*, const char*, int32_t, int32_t, const char*,
                      const char*);
  int (*CancelReports)(const char*);
  int (*SetTimeout)(QvxSession, int);
  int (*TranslateString)(QvxTextCallback, const char*, const char*, int);
  int (*UpdateTranslation)(void);
} api;

static const char* const kExports[] = {
    "GetReportDateFormat", "GetProfileDisplayName", "ValidateUser",  "UserExists",
    "GetProfileList",      "OpenSession",           "CloseSession",  "OpenDatabase",
    "CloseDatabase",       "GetTableList",          "GetTimeRange",  "GetAvailableFilters",
    "CreateReport",        "ExportReport",          "CancelReports", "SetTimeout",
    "TranslateString",     "UpdateTranslation"};
/* Argument kinds per export: t text, i integer, c callback, h handle, o handle name out,
   p int pointer. */
static const char* const kKinds[] = {"cp",      "tc",      "tti", "ti",  "cti",  "tttio",
                                     "h",       "h",       "h",   "hic", "hppp", "hc",
                                     "httiitc", "httiitt", "t",   "hi",  "ctti", ""};
enum { kExportCount = sizeof kExports / sizeof kExports[0] };

static int Bind(void* library) {
  /* Views the struct of function pointers as an array of void pointers, so slot i receives the
     address of kExports[i]. This needs both pointer kinds to have the same size, as POSIX systems
     with dlsym provide. */
  void** slots = (void**)&api;
  for (int i = 0; i < kExportCount; ++i) {
    slots[i] = dlsym(library, kExports[i]);
    if (slots[i] == NULL) {
      fprintf(stderr, "webreport: export %s missing\n", kExports[i]);
      return 0;
    }
  }
  return 1;
}

/* ----- handles ----- */

static struct {
  /* Owned copy of the script's name for the session, freed at the end of main. Slots are never
     removed or reordered before that, so an index kept in a Call stays valid while its thread
     runs. */
  char* name;
  QvxSession handle;
} g_handles[kMaxHandles];
static int g_handleCount = 0;
/* Its address serves as a session handle that is not null and did not come from OpenSession. */
static char g_bogus[16];

/* Returns the index of the named slot, or -1 when it is unknown and create is 0, or when the table
   is full. A new slot starts with a null handle. Callers hold g_lock. */
static int HandleSlot(const char* name, int create) {
  for (int i = 0; i < g_handleCount; ++i) {
    if (strcmp(g_handles[i].name, name) == 0) return i;
  }
  if (!create || g_handleCount == kMaxHandles) return -1;
  g_handles[g_handleCount].name = strdup(name);
  g_handles[g_handleCount].handle = NULL;
  return g_handleCount++;
}

/* ----- one call ----- */

typedef struct {
  /* Index into kExports, kKinds and the cases of RunCall. The arrays below are indexed by argument
     position, and only the array that fits an argument's kind is filled for it, besides isNull. */
  int export_;
  int fieldCount;
  char* texts[kMaxFields]; /* decoded texts (null for "(null)") */
  int isNull[kMaxFields];
  long long numbers[kMaxFields];
  QvxSession handles[kMaxFields];
  int outSlot;             /* OpenSession's handle slot, -1 for (null) */
  int pointer[kMaxFields]; /* 1 when "p" */
  Block block;
  int threaded;
} Call;

static char* ReadFileText(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return NULL;
  Block block = {0};
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) Append(&block, buffer, n);
  fclose(file);
  /* An empty file has to give an empty string, since null tells the caller that the file could not
     be opened. */
  if (block.data == NULL) Append(&block, "", 0);
  return block.data;
}

/* Returns a heap string the caller frees, or null when an "@" file cannot be opened. The path
   after "@" is taken as it stands, without decoding escapes. */
static char* DecodeText(const char* field) {
  if (field[0] == '@') return ReadFileText(field + 1);
  Block block = {0};
  Append(&block, "", 0);
  for (const char* p = field; *p; ++p) {
    if (*p == '\\' && p[1] != '\0') {
      const char c = *++p;
      const char decoded = c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
      /* An unknown escape keeps its backslash, so \q stays the two characters \q. A lone backslash
         at the end of the field takes the other branch and is also kept. */
      if (c != 't' && c != 'n' && c != 'r' && c != '\\') Append(&block, "\\", 1);
      Append(&block, &decoded, 1);
    } else {
      Append(&block, p, 1);
    }
  }
  return block.data;
}

static int ParseNumber(const char* field, long long* value) {
  char* end = NULL;
  /* strtoll sets errno on overflow but does not clear it on success, so an old error would
     otherwise reject a good number. The checks below also refuse an empty field and trailing
     characters such as "12x". */
  errno = 0;
  *value = strtoll(field, &end, 10);
  return errno == 0 && end != field && *end == '\0';
}

/* Fills call from the fields; 0 when the line cannot be read. */
static int ParseCall(char** fields, int count, Call* call) {
  memset(call, 0, sizeof *call);
  call->outSlot = -1;
  call->export_ = -1;
  for (int i = 0; i < kExportCount; ++i) {
    if (strcmp(fields[0], kExports[i]) == 0) call->export_ = i;
  }
  if (call->export_ < 0) return 0;
  const char* kinds = kKinds[call->export_];
  /* The kinds string doubles as the argument count. "hi" for SetTimeout needs exactly three fields
     with the name, and the empty string of UpdateTranslation needs the name alone. */
  if ((int)strlen(kinds) != count - 1) return 0;
  call->fieldCount = count - 1;
  for (int i = 0; i < call->fieldCount; ++i) {
    const char* field = fields[i + 1];
    const int isNull = strcmp(field, "(null)") == 0;
    call->isNull[i] = isNull;
    switch (kinds[i]) {
      case 't':
        /* The decoded text is a heap copy, so a threaded call does not depend on the line buffer,
           which main reuses for the next line. On failure the caller's FreeCall releases the texts
           decoded so far. */
        if (!isNull && (call->texts[i] = DecodeText(field)) == NULL) return 0;
        break;
      case 'i':
        if (!ParseNumber(field, &call->numbers[i])) return 0;
        break;
      case 'c':
        if (!isNull && strcmp(field, "cb") != 0) return 0;
        break;
      case 'p':
        if (!isNull && strcmp(field, "p") != 0) return 0;
        call->pointer[i] = !isNull;
        break;
      case 'h':
        if (isNull) {
          call->handles[i] = NULL;
        } else if (strcmp(field, "(bogus)") == 0) {
          call->handles[i] = (QvxSession)(void*)g_bogus;
        } else {
          pthread_mutex_lock(&g_lock);
          const int slot = HandleSlot(field, 0);
          /* The handle is read now, while the line is parsed, not when the call runs. After a
             threaded OpenSession the name is known at once, but its handle may still be null or
             the previous one until a "wait" has joined that thread. */
          if (slot >= 0) call->handles[i] = g_handles[slot].handle;
          pthread_mutex_unlock(&g_lock);
          if (slot < 0) return 0;
        }
        break;
      case 'o':
        if (!isNull) {
          pthread_mutex_lock(&g_lock);
          /* Reserves the slot before the call runs, so later lines can use the name; an existing
             name is reused, and its handle replaced when OpenSession returns. */
          call->outSlot = HandleSlot(field, 1);
          pthread_mutex_unlock(&g_lock);
          if (call->outSlot < 0) return 0;
        }
        break;
    }
  }
  return 1;
}

static void AppendValue(Block* block, const char* name, long long value) {
  /* The sentinel is still there when the script passed "(null)" or the library left the variable
     alone, and then no value line is printed. */
  if (value == NOT_WRITTEN) return;
  char line[96];
  snprintf(line, sizeof line, "value\t%s\t%lld\n", name, value);
  AppendText(block, line);
}

/* Runs the parsed call on the current thread and collects its output in the call's own block. The
   thread-local variables are set first, because the callbacks may fire before the export returns.
   Null callbacks and null pointers are passed on as null, so a script can try them. */
static void RunCall(Call* call) {
  t_block = &call->block;
  t_threaded = call->threaded;
  /* Gives the block a buffer, so that its data is a valid string from the start. */
  Append(&call->block, "", 0);
  char** t = call->texts;
  long long* n = call->numbers;
  QvxSession* h = call->handles;
  const int* z = call->isNull;
  int status = 0;
  int32_t first = NOT_WRITTEN;
  int32_t last = NOT_WRITTEN;
  int range = NOT_WRITTEN;
  int firstDay = NOT_WRITTEN;
  switch (call->export_) {
    case 0:
      status = api.GetReportDateFormat(z[0] ? NULL : OnText, call->pointer[1] ? &firstDay : NULL);
      AppendValue(&call->block, "firstDayOfWeek", firstDay);
      break;
    case 1:
      status = api.GetProfileDisplayName(t[0], z[1] ? NULL : OnText);
      break;
    case 2:
      status = api.ValidateUser(t[0], t[1], (int)n[2]);
      break;
    case 3:
      status = api.UserExists(t[0], (int)n[1]);
      break;
    case 4:
      status = api.GetProfileList(z[0] ? NULL : OnProfile, t[1], (int)n[2]);
      break;
    case 5: {
      /* Starts as null, so when the library writes nothing the slot gets null and the line reads
         "null". */
      QvxSession session = NULL;
      status = api.OpenSession(t[0], t[1], t[2], (int)n[3], call->outSlot >= 0 ? &session : NULL);
      if (call->outSlot >= 0) {
        /* The lock covers the shared slot only; the block belongs to this thread and needs none. */
        pthread_mutex_lock(&g_lock);
        g_handles[call->outSlot].handle = session;
        AppendText(&call->block, "handle\t");
        AppendEscaped(&call->block, g_handles[call->outSlot].name);
        pthread_mutex_unlock(&g_lock);
        AppendText(&call->block, session != NULL ? "\tset\n" : "\tnull\n");
      }
      break;
    }
    case 6:
      status = api.CloseSession(h[0]);
      break;
    case 7:
      status = api.OpenDatabase(h[0]);
      break;
    case 8:
      status = api.CloseDatabase(h[0]);
      break;
    case 9:
      status = api.GetTableList(h[0], (int)n[1], z[2] ? NULL : OnTable);
      break;
    case 10:
      status = api.GetTimeRange(h[0], call->pointer[1] ? &first : NULL,
                                call->pointer[2] ? &last : NULL, call->pointer[3] ? &range : NULL);
      AppendValue(&call->block, "firstTime", first);
      AppendValue(&call->block, "lastTime", last);
      AppendValue(&call->block, "defaultDateRange", range);
      break;
    case 11:
      status = api.GetAvailableFilters(h[0], z[1] ? NULL : OnText);
      break;
    case 12:
      status = api.CreateReport(h[0], t[1], t[2], (int32_t)n[3], (int32_t)n[4], t[5],
                                z[6] ? NULL : OnEvent);
      break;
    case 13:
      status = api.ExportReport(h[0], t[1], t[2], (int32_t)n[3], (int32_t)n[4], t[5], t[6]);
      break;
    case 14:
      status = api.CancelReports(t[0]);
      break;
    case 15:
      status = api.SetTimeout(h[0], (int)n[1]);
      break;
    case 16:
      status = api.TranslateString(z[0] ? NULL : OnText, t[1], t[2], (int)n[3]);
      break;
    case 17:
      status = api.UpdateTranslation();
      break;
  }
  char line[96];
  snprintf(line, sizeof line, "status\t%s\t%d\n", kExports[call->export_], status);
  AppendText(&call->block, line);
}

static void FreeCall(Call* call) {
  /* Unused entries are null from the zeroed Call, which free accepts, so a partly parsed call can
     be released here too. */
  for (int i = 0; i < kMaxFields; ++i) free(call->texts[i]);
  free(call->block.data);
  free(call);
}

static void* ThreadMain(void* argument) {
  RunCall((Call*)argument);
  return NULL;
}

static Call* g_threadCalls[kMaxThreads];
static pthread_t g_threads[kMaxThreads];
static int g_threadCount = 0;

/* Joins in start order, so the printed order does not depend on which thread finishes first. A
   block is read only after its thread has ended, which is why no lock guards it. */
static void JoinThreads(void) {
  for (int i = 0; i < g_threadCount; ++i) {
    pthread_join(g_threads[i], NULL);
    fputs(g_threadCalls[i]->block.data, stdout);
    FreeCall(g_threadCalls[i]);
  }
  g_threadCount = 0;
  pthread_mutex_lock(&g_lock);
  /* The next "events" line counts only calls started after this join. All counting threads have
     ended by now, so no late event can slip in. */
  g_events = 0;
  pthread_mutex_unlock(&g_lock);
  fflush(stdout);
}

/* Cuts the line in place by turning each TAB into a NUL, so the fields point into line. Two TABs
   in a row give an empty field. Returns -1 when there are more than 16 fields, the name included. */
static int SplitFields(char* line, char** fields) {
  int count = 0;
  fields[count++] = line;
  for (char* p = line; *p; ++p) {
    if (*p == '\t') {
      *p = '\0';
      if (count == kMaxFields) return -1;
      fields[count++] = p + 1;
    }
  }
  return count;
}

static int RunLine(char* line) {
  char* fields[kMaxFields];
  const int count = SplitFields(line, fields);
  if (count < 1) return 0;
  long long value = 0;
  if (strcmp(fields[0], "wait") == 0 && count == 1) {
    JoinThreads();
    return 1;
  }
  if ((strcmp(fields[0], "sleep") == 0 || strcmp(fields[0], "slow") == 0 ||
       strcmp(fields[0], "events") == 0)) {
    if (count != 2 || !ParseNumber(fields[1], &value) || value < 0) return 0;
    /* Tells the three words apart by letters: "sleep" has l and e, "slow" has l and o, and
       "events" has v in second place. */
    if (fields[0][1] == 'l' && fields[0][2] == 'e') {
      Pause((long)value);
    } else if (fields[0][1] == 'l') {
      pthread_mutex_lock(&g_lock);
      g_slowMs = (long)value;
      pthread_mutex_unlock(&g_lock);
    } else {
      /* Polls every 10 ms and gives up after 6000 pauses, about 60 seconds. A timeout prints a
         line but does not end the script. Only events of threaded calls count, since calls on the
         main thread finish before the next line is read. */
      for (int waited = 0;; waited += 10) {
        pthread_mutex_lock(&g_lock);
        const long events = g_events;
        pthread_mutex_unlock(&g_lock);
        if (events >= value) break;
        if (waited >= 60000) {
          fputs("events\ttimeout\n", stdout);
          break;
        }
        Pause(10);
      }
    }
    return 1;
  }
  const int threaded = fields[0][0] == '&';
  /* Skips the "&" so that ParseCall sees the plain export name. Harness words cannot be threaded:
     "&wait" is looked up as an export and refused. */
  if (threaded) ++fields[0];
  Call* call = calloc(1, sizeof *call);
  if (call == NULL) abort();
  if (!ParseCall(fields, count, call)) {
    FreeCall(call);
    return 0;
  }
  if (!threaded) {
    RunCall(call);
    fputs(call->block.data, stdout);
    fflush(stdout);
    FreeCall(call);
    return 1;
  }
  if (g_threadCount == kMaxThreads) {
    FreeCall(call);
    return 0;
  }
  call->threaded = 1;
  /* Stored at the index that JoinThreads will use. The count rises only after the thread has
     started, so a failed start leaves nothing to join and the call can be freed here. */
  g_threadCalls[g_threadCount] = call;
  if (pthread_create(&g_threads[g_threadCount], NULL, ThreadMain, call) != 0) {
    FreeCall(call);
    return 0;
  }
  ++g_threadCount;
  return 1;
}

static char* DefaultLibraryPath(void) {
  /* readlink adds no NUL and fills at most PATH_MAX bytes; the extra 32 leave room for that NUL
     and for the 15 letters of the library name with its own. */
  static char path[PATH_MAX + 32];
  const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
  /* Without the program's path the bare name is returned, which dlopen looks up in the loader's
     usual search path. */
  if (n <= 0) return "libqvxreport.so";
  path[n] = '\0';
  char* slash = strrchr(path, '/');
  /* Overwrites the program's own name after the last slash: /opt/x/webreport becomes
     /opt/x/libqvxreport.so. */
  strcpy(slash != NULL ? slash + 1 : path, "libqvxreport.so");
  return path;
}

int main(int argc, char** argv) {
  const char* libraryPath = NULL;
  const char* scriptPath = NULL;
  for (int i = 1; i < argc; ++i) {
    /* A trailing "--lib" without a file fails this test and, as it starts with "-", ends in the
       usage message. */
    if (strcmp(argv[i], "--lib") == 0 && i + 1 < argc) {
      libraryPath = argv[++i];
    } else if (scriptPath == NULL && argv[i][0] != '-') {
      scriptPath = argv[i];
    } else {
      fprintf(stderr, "usage: webreport [--lib FILE] [SCRIPT]\n");
      return 2;
    }
  }
  if (libraryPath == NULL) libraryPath = DefaultLibraryPath();
  void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "webreport: cannot load %s: %s\n", libraryPath, dlerror());
    return 1;
  }
  if (!Bind(library)) return 1;
  FILE* script = scriptPath != NULL ? fopen(scriptPath, "r") : stdin;
  if (script == NULL) {
    fprintf(stderr, "webreport: cannot read %s\n", scriptPath);
    return 2;
  }
  char* line = NULL;
  size_t capacity = 0;
  ssize_t length;
  long number = 0;
  int result = 0;
  while ((length = getline(&line, &capacity, script)) >= 0) {
    ++number;
    /* Also strips CR, so scripts with Windows line ends work. TABs at the end stay, because they
       mark empty last arguments. */
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) {
      line[--length] = '\0';
    }
    if (length == 0 || line[0] == '#') continue;
    if (!RunLine(line)) {
      fprintf(stderr, "webreport: line %ld cannot be read\n", number);
      result = 2;
      break;
    }
  }
  /* Runs after a bad line as well, so threads already started still finish and print. It must come
     before the handle names are freed, since a running OpenSession call reads its slot's name. */
  JoinThreads();
  free(line);
  if (script != stdin) fclose(script);
  for (int i = 0; i < g_handleCount; ++i) free(g_handles[i].name);
  return result;
}
